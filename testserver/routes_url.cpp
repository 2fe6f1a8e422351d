// "/url/*" answers and the simple HTML pages behind the client's web links.
#include "testserver/routes.h"

namespace testserver {
namespace {

// Builds the page URL from the request's base URL, with the site name as the "r" query value, for
// example "site/home".
ApiReply urlOf(const ApiRequest& req, const std::string& site) {
  Json::Value v(Json::objectValue);
  v["url"] = req.baseUrl + "/orvanta/index.php?r=site/" + site;
  return success(v);
}

ApiReply update(ServerState& s, const ApiRequest& req) {
  Json::Value v(Json::objectValue);
  // Both the version and the download URL can be set in the settings table; without a row, the
  // defaults here apply. "type" echoes the request or falls back to "windows".
  v["version"] = s.store.setting("update_version", "1.0.0.0");
  v["url"] = s.store.setting("update_url", req.baseUrl + "/orvanta/index.php?r=site/download");
  v["type"] = req.field("type").empty() ? "windows" : req.field("type");
  return success(v);
}

// Escapes the four characters that matter in element text and in double-quoted attributes. Single
// quotes pass through unchanged.
std::string htmlEscape(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '<') o += "&lt;";
    else if (c == '>') o += "&gt;";
    else if (c == '&') o += "&amp;";
    else if (c == '"') o += "&quot;";
    else o += c;
  }
  return o;
}

}  // namespace

void addUrlRoutes(RouteTable& t) {
  t["/url/home"] = Route{[](ServerState&, const ApiRequest& r) { return urlOf(r, "home"); }, true};
  t["/url/recycle"] = Route{[](ServerState&, const ApiRequest& r) { return urlOf(r, "recycle"); }, true};
  t["/url/passwdreset"] = Route{[](ServerState&, const ApiRequest& r) { return urlOf(r, "passwdReset"); }, true};
  t["/url/update"] = Route{update, false};
}

// Known "r" values map to page titles, and an empty "r" gives the plain home title. Anything else
// gets a 404 page.
ApiReply sitePage(const std::string& r, const std::string& baseUrl) {
  static const std::map<std::string, std::string> titles = {
      {"site/home", "Orvanta - my files"},          {"site/recycle", "Orvanta - recycle bin"},
      {"site/passwdReset", "Orvanta - reset password"}, {"site/forgotPasswd", "Orvanta - forgotten password"},
      {"site/register", "Orvanta - register"},      {"site/helpWindows", "Orvanta - help"},
      {"site/download", "Orvanta - download the client"}, {"", "Orvanta"}};
  ApiReply rep;
  auto it = titles.find(r);
  if (it == titles.end()) {
    rep.status = 404;
    rep.contentType = "text/html; charset=utf-8";
    rep.body = "<!DOCTYPE html><html><body><h1>Not found</h1></body></html>\n";
    return rep;
  }
  rep.contentType = "text/html; charset=utf-8";
  // The title and base URL are escaped before insertion, because the base URL comes from the
  // request.
  rep.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + htmlEscape(it->second) +
             "</title></head><body><h1>" + htmlEscape(it->second) +
             "</h1><p>This is the local Orvanta test server.</p><p><a href=\"" + htmlEscape(baseUrl) +
             "/orvanta\">Home</a></p></body></html>\n";
  return rep;
}

}  // namespace testserver
