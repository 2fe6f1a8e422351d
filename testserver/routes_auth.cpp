// "/user/login" and "/user/logout": accounts and session cookies.
#include <openssl/rand.h>

#include "testserver/routes.h"

namespace testserver {
namespace {

std::string newToken() {
  // Sixteen random bytes become 32 lowercase hex digits, high nibble first; the result is the
  // session cookie value.
  unsigned char raw[16];
  RAND_bytes(raw, sizeof raw);
  static const char* d = "0123456789abcdef";
  std::string t;
  for (unsigned char c : raw) {
    t += d[c >> 4];
    t += d[c & 15];
  }
  return t;
}

ApiReply login(ServerState& s, const ApiRequest& req) {
  std::string user = req.field("user");
  std::string password = req.field("password");
  std::string domain = req.field("domain");
  if (user.empty() || password.empty()) return failure(kErrIncomplete, "information incomplete");
  // An empty domain skips this check and goes to the account lookup as it is.
  if (!domain.empty() && !s.store.domainExists(domain)) return failure(kErrDomain, "domain not exists");
  auto acc = s.store.findAccount(domain, user);
  // An unknown user and a wrong password get the same error number and text.
  if (!acc || !s.store.checkPassword(acc->id, password)) return failure(kErrWrongPassword, "information error");
  std::string token = newToken();
  {
    std::lock_guard<std::mutex> lk(s.sessionMu);
    // Registered under sessionMu with the account's id, under the same value the Set-Cookie header
    // below gives the client.
    s.sessions[token] = acc->id;
  }
  Json::Value v(Json::objectValue);
  // The id goes out as a JSON string, not a number.
  v["userid"] = std::to_string(acc->id);
  v["username"] = acc->name;
  v["domain"] = acc->domain;
  ApiReply r = success(v);
  r.headers["Set-Cookie"] = "OVSESSID=" + token + "; path=/";
  return r;
}

}  // namespace

void addAuthRoutes(RouteTable& t) {
  t["/user/login"] = Route{login, false};
  // The session itself is ended by the dispatcher, which knows the cookie.
  t["/user/logout"] = Route{[](ServerState&, const ApiRequest&) { return success(); }, true};
}

}  // namespace testserver
