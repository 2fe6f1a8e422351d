// TestServer: the HTTP side (cpp-httplib), request decoding, the request log,
// faults, and the test API over the store.
#include "testserver/test_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testserver/faults.h"
#include "testserver/http_glue.h"
#include "testserver/routes.h"
#include "testserver/sums.h"

namespace fs = std::filesystem;

namespace testserver {

// The session cookie. handle() reads it from every Cookie header and looks its value up in
// state.sessions.
static const char* kCookieName = "OVSESSID";

// All the state behind TestServer: options, data folder, store and sessions (in state), routes,
// the request and fault journal, and the httplib server with its accept thread. Member functions
// reach the store through store(), so the folder is always opened first.
struct TestServer::Impl {
  TestServerOptions opt;
  std::string dataDir;
  // Set only when ensureOpen made a temporary folder. Only then does the destructor delete that
  // folder.
  bool ownsDataDir = false;
  ServerState state;
  RouteTable routes;
  Journal journal;
  std::unique_ptr<httplib::Server> http;
  std::thread thread;
  // The last bound port. It is kept after stop() so that a later start() binds the same port
  // again.
  int port = 0;
  bool tls = false;
  bool opened = false;
  // Set by start() only when a fixed port could not be bound because another socket holds it.
  bool addressInUse = false;

  // `reader` is null for GET requests. POST requests pass httplib's body reader.
  void handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
  // A negative `cutAfter` sends the whole reply. Otherwise the body is cut off after that many
  // bytes.
  void send(const ApiReply& rep, httplib::Response& res, int64_t cutAfter);
  bool ensureOpen();
  // The store for an edit or a query made through the object: opened first,
  // so that a server that is not started yet edits its data folder too.
  Store& store() {
    ensureOpen();
    return state.store;
  }
};

namespace {

// The listening socket may rebind an address whose old connections linger
// (SO_REUSEADDR), but never shares a port another socket listens on: no
// SO_REUSEPORT, which would let a second server take half the requests.
void listenerOptions(int sock) {
  // Used both for the server's own sockets and for the probe sockets in portTaken, so the probe
  // binds the way the real listener does.
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// True when binding host:port fails because another socket holds it.
bool portTaken(const std::string& host, int port) {
  // With AF_UNSPEC, every address the host resolves to is tried. If resolution fails the result is
  // false, so the caller reports a plain failure and not an address in use.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool taken = false;
  for (addrinfo* a = found; a && !taken; a = a->ai_next) {
    const int sock = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (sock < 0) continue;
    listenerOptions(sock);
    // errno is read only when bind has failed, because the && stops first on success.
    taken = ::bind(sock, a->ai_addr, a->ai_addrlen) != 0 && errno == EADDRINUSE;
    ::close(sock);
  }
  freeaddrinfo(found);
  return taken;
}

int portOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  // Other families give -1, which never equals a request's port.
  return -1;
}

// Closes the connection a request came on, without a reply: finds our socket
// whose ends have the request's ports and shuts it down.
void dropConnection(const httplib::Request& req) {
  // Walks this process's open descriptors. Descriptors that are not connected sockets fail
  // getsockname or getpeername and are skipped.
  DIR* d = opendir("/proc/self/fd");
  if (!d) return;
  while (dirent* ent = readdir(d)) {
    int fd = std::atoi(ent->d_name);
    // 0 to 2 are the standard streams. The "." and ".." entries make atoi return 0, so they are
    // skipped too.
    if (fd <= 2) continue;
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    // Only the two ports are compared. The first match is shut down and the search stops.
    // shutdown() leaves the descriptor open for httplib to close itself.
    if (portOf(local) == req.local_port && portOf(peer) == req.remote_port) {
      shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  closedir(d);
}

std::string makeTempDir() {
  const char* t = std::getenv("TMPDIR");
  // Uses TMPDIR when it is set and not empty. mkdtemp rewrites the XXXXXX in place, hence the
  // writable copy. Failure yields an empty string, which ensureOpen treats as not opened.
  std::string tmpl = std::string(t && *t ? t : "/tmp") + "/orva-testserver-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

}  // namespace

// Does nothing after a success. A temporary folder is made only when no data folder was given. If
// the store fails to open, opened stays false and a later call retries the same folder.
bool TestServer::Impl::ensureOpen() {
  if (opened) return true;
  if (dataDir.empty()) {
    dataDir = makeTempDir();
    ownsDataDir = true;
  }
  opened = !dataDir.empty() && state.store.open(dataDir);
  return opened;
}

void TestServer::Impl::send(const ApiReply& rep, httplib::Response& res, int64_t cutAfter) {
  res.status = rep.status;
  for (auto& h : rep.headers) res.set_header(h.first, h.second);
  // A streamed reply is read from the file with pread at streamOffset plus the provider's offset,
  // through a 1 MiB buffer shared with the provider. A file that cannot be opened becomes an error
  // reply, with the same cut.
  if (!rep.streamFile.empty()) {
    int fd = ::open(rep.streamFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      send(failure(kErrReadFailed, "cannot read the stored file"), res, cutAfter);
      return;
    }
    // An empty range gets a plain empty body, so no provider holds the descriptor and it is closed
    // here.
    if (rep.streamLength == 0) {
      ::close(fd);
      res.set_content(std::string(), rep.contentType);
      return;
    }
    auto buf = std::make_shared<std::vector<char>>(1 << 20);
    int64_t base = rep.streamOffset;
    res.set_content_provider(
        static_cast<size_t>(rep.streamLength), rep.contentType,
        [fd, buf, base, cutAfter](size_t offset, size_t length, httplib::DataSink& sink) {
          // Example: with cutAfter 100 and streamLength 1000, the first call writes at most 100
          // bytes. The call at offset 100 returns false, which aborts the response, so the client
          // gets 100 bytes against a declared length of 1000.
          if (cutAfter >= 0 && static_cast<int64_t>(offset) >= cutAfter) return false;
          size_t n = std::min(length, buf->size());
          if (cutAfter >= 0) n = std::min<size_t>(n, static_cast<size_t>(cutAfter - static_cast<int64_t>(offset)));
          ssize_t got = ::pread(fd, buf->data(), n, static_cast<off_t>(base + static_cast<int64_t>(offset)));
          // A short read of zero or an error ends the stream the same way.
          if (got <= 0) return false;
          return sink.write(buf->data(), static_cast<size_t>(got));
        },
        [fd](bool) { ::close(fd); });
    return;
  }
  if (cutAfter >= 0) {
    // The body is copied into a shared string because the provider runs after send() has returned.
    auto body = std::make_shared<std::string>(rep.body);
    res.set_content_provider(body->size(), rep.contentType,
                             [body, cutAfter](size_t offset, size_t length, httplib::DataSink& sink) {
                               if (static_cast<int64_t>(offset) >= cutAfter) return false;
                               // Never writes past the cut. For example, with cutAfter 10 and
                               // offset 4, at most 6 bytes go out.
                               size_t n = std::min<size_t>(length, static_cast<size_t>(cutAfter) - offset);
                               return sink.write(body->data() + offset, n);
                             });
    return;
  }
  res.set_content(rep.body, rep.contentType);
}

// Turns an httplib request into an ApiRequest (method, base URL, fields, file parts, route, user).
// It then logs the request, applies any armed fault and runs the route handler or a site page.
void TestServer::Impl::handle(const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader* reader) {
  ApiRequest api;
  api.method = req.method;
  std::string host = req.get_header_value("Host");
  // Without a Host header, the base URL uses the configured host and the bound port.
  if (host.empty()) host = opt.host + ":" + std::to_string(port);
  api.baseUrl = std::string(tls ? "https://" : "http://") + host;

  if (reader) {
    // Parts that carry a filename go to fileParts and the others to fields. Content chunks are
    // appended to the part whose header came last. A later part with the same name replaces an
    // earlier one.
    if (req.is_multipart_form_data()) {
      std::vector<httplib::MultipartFormData> parts;
      (*reader)(
          [&](const httplib::MultipartFormData& f) {
            parts.push_back(f);
            return true;
          },
          [&](const char* d, size_t n) {
            parts.back().content.append(d, n);
            return true;
          });
      for (auto& p : parts) {
        if (!p.filename.empty()) api.fileParts[p.name] = p.content;
        else api.fields[p.name] = p.content;
      }
    } else {
      std::string body;
      (*reader)([&](const char* d, size_t n) {
        body.append(d, n);
        return true;
      });
      api.fields = parseForm(body);
    }
  }
  std::string r;
  // The query parameter "r" picks the route. Other query parameters fill only fields the body did
  // not set, so body values win.
  for (auto& p : req.params) {
    if (p.first == "r") r = p.second;
    else if (!api.fields.count(p.first)) api.fields[p.first] = p.second;
  }
  // "r=api/files/list" makes isApi true and the route "/files/list" (substr(3) keeps the slash).
  // Other r values name site pages. On any path other than index.php the route is emptied, while
  // isApi still follows r.
  bool isApi = r.compare(0, 4, "api/") == 0;
  api.route = isApi ? r.substr(3) : r;
  if (req.path != "/orvanta/index.php") api.route = "";

  std::string cookie;
  // Several Cookie headers may arrive. The last one with a non-empty value for the session cookie
  // wins.
  for (size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
    std::string v = cookieValue(req.get_header_value("Cookie", i), kCookieName);
    if (!v.empty()) cookie = v;
  }
  if (!cookie.empty()) {
    // An unknown cookie leaves userId at 0, which counts as not logged in.
    std::lock_guard<std::mutex> lk(state.sessionMu);
    auto it = state.sessions.find(cookie);
    if (it != state.sessions.end()) api.userId = it->second;
  }

  LoggedRequest entry;
  entry.method = api.method;
  entry.route = api.route;
  entry.fields = api.fields;
  // Passwords are masked in the log and file parts are logged only by size.
  if (entry.fields.count("password")) entry.fields["password"] = "******";
  for (auto& f : api.fileParts) entry.fields[f.first] = "<" + std::to_string(f.second.size()) + " bytes>";
  entry.hasCookie = !cookie.empty();
  entry.sessionValid = api.userId != 0;
  entry.userId = api.userId;
  // The fault is fetched before the entry is recorded, so the log names the fault that hit this
  // request.
  auto fault = journal.take(api.route, api.fields);
  if (fault) entry.fault = faultName(fault->kind);
  journal.record(entry);

  int64_t cut = -1;
  if (fault) {
    // Delay only waits and then goes on normally. Drop shuts the connection, so the 500 it sets
    // never arrives. Status, Errno and Body reply without running the handler. CutBody sets the
    // cut for the normal reply. Members changes the handler's reply afterwards.
    switch (fault->kind) {
      case FaultKind::Delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->value));
        break;
      case FaultKind::Drop:
        dropConnection(req);
        res.status = 500;
        return;
      case FaultKind::Status: {
        ApiReply rep;
        rep.status = fault->value;
        rep.contentType = "text/plain";
        rep.body = "injected status " + std::to_string(fault->value) + "\n";
        send(rep, res, -1);
        return;
      }
      case FaultKind::Errno:
        send(failure(fault->value, "injected error"), res, -1);
        return;
      case FaultKind::Body: {
        ApiReply rep;
        rep.status = 200;
        // An injected body that starts with '<' is sent as HTML, and any other as JSON.
        rep.contentType = !fault->members.empty() && fault->members[0] == '<' ? "text/html" : "application/json";
        rep.body = fault->members;
        send(rep, res, -1);
        return;
      }
      case FaultKind::CutBody:
        cut = fault->value;
        break;
      case FaultKind::Members:
        break;
    }
  }

  // Requests that are not API requests get a site page, and a CutBody fault still applies to it.
  if (!isApi) {
    send(sitePage(r, api.baseUrl), res, cut);
    return;
  }
  auto route = routes.find(api.route);
  if (route == routes.end()) {
    ApiReply rep = failure(kErrBadRequest, "unknown request " + api.route);
    rep.status = 404;
    send(rep, res, cut);
    return;
  }
  // Routes that need a session refuse a request without a valid one before the handler runs.
  if (route->second.needsSession && api.userId == 0) {
    send(failure(kErrNotLoggedIn, "not logged in"), res, cut);
    return;
  }
  if (api.route == "/user/logout") {
    std::lock_guard<std::mutex> lk(state.sessionMu);
    // The session is erased before the handler runs, so it is gone even if the handler fails.
    state.sessions.erase(cookie);
  }
  ApiReply rep;
  try {
    rep = route->second.handler(state, api);
  } catch (const std::exception& e) {
    // Exceptions from a handler become a 500 error reply instead of leaving the httplib callback.
    rep = failure(kErrReadFailed, std::string("server error: ") + e.what());
    rep.status = 500;
  }
  if (fault && fault->kind == FaultKind::Members) {
    Json::Value reply, members;
    // Top-level members of the fault overwrite members of the same name in the reply. If either
    // side is not a JSON object, the reply goes out unchanged.
    if (parseJson(rep.body, reply) && reply.isObject() && parseJson(fault->members, members) && members.isObject()) {
      for (const std::string& name : members.getMemberNames()) reply[name] = members[name];
      rep.body = compactJson(reply);
    }
  }
  send(rep, res, cut);
}

// Only registers the routes. The store is opened later, by start() or by the first test-API call.
TestServer::TestServer(TestServerOptions options) : impl_(new Impl) {
  impl_->opt = options;
  impl_->dataDir = options.dataDir;
  addAuthRoutes(impl_->routes);
  addFileRoutes(impl_->routes);
  addBlockRoutes(impl_->routes);
  addShareRoutes(impl_->routes);
  addUrlRoutes(impl_->routes);
}

TestServer::~TestServer() {
  stop();
  impl_->state.store.close();
  // Only a folder made by ensureOpen is deleted, and removal errors are ignored.
  if (impl_->ownsDataDir && !impl_->dataDir.empty()) {
    std::error_code ec;
    fs::remove_all(impl_->dataDir, ec);
  }
}

// Returns true at once while already running. TLS is used only when both a certificate and a key
// file are set.
bool TestServer::start() {
  Impl& m = *impl_;
  if (m.http) return true;
  if (!m.ensureOpen()) return false;
  m.tls = !m.opt.certFile.empty() && !m.opt.keyFile.empty();
  if (m.tls) m.http.reset(new httplib::SSLServer(m.opt.certFile.c_str(), m.opt.keyFile.c_str()));
  else m.http.reset(new httplib::Server());
  if (!m.http->is_valid()) {
    m.http.reset();
    return false;
  }
  httplib::Server& h = *m.http;
  // 48 worker threads. Request bodies of up to 2^31 bytes are accepted.
  h.new_task_queue = [] { return new httplib::ThreadPool(48); };
  h.set_keep_alive_max_count(1000);
  h.set_read_timeout(30);
  h.set_write_timeout(30);
  h.set_payload_max_length(size_t(1) << 31);
  // Replies are never compressed: the client asks for gzip but cannot decode it.
  h.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    // Returning Unhandled lets the normal routing below go on with the stripped headers.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // The handlers capture the Impl by reference. stop() destroys the server before the Impl goes
  // away.
  auto plain = [&m](const httplib::Request& req, httplib::Response& res) { m.handle(req, res, nullptr); };
  auto withBody = [&m](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& rd) {
    m.handle(req, res, &rd);
  };
  // Only these paths are served, and only index.php accepts POST.
  h.Get("/orvanta/index.php", plain);
  h.Post("/orvanta/index.php", withBody);
  h.Get("/orvanta", plain);
  h.Get("/orvanta/", plain);
  h.Get("/", plain);
  h.set_socket_options(listenerOptions);
  m.addressInUse = false;
  // Started again after a stop, it comes back on the port it had.
  const int wanted = m.opt.port != 0 ? m.opt.port : m.port;
  // A wanted port of 0 lets httplib pick any free port. A fixed port that fails to bind gives -1.
  int port = wanted == 0 ? h.bind_to_any_port(m.opt.host) : (h.bind_to_port(m.opt.host, wanted) ? wanted : -1);
  if (port <= 0) {
    m.http.reset();
    // Set only for a fixed port whose probe bind fails with EADDRINUSE. Other failures leave it
    // false.
    m.addressInUse = wanted != 0 && portTaken(m.opt.host, wanted);
    return false;
  }
  m.port = port;
  // The accept loop runs on its own thread until stop().
  m.thread = std::thread([&h] { h.listen_after_bind(); });
  // A stop before the accept loop runs would be lost and the join would hang.
  for (int i = 0; i < 5000 && !h.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// Stops the loop, joins its thread, then drops the server. The port and the store stay, so start()
// can resume.
void TestServer::stop() {
  Impl& m = *impl_;
  if (!m.http) return;
  m.http->stop();
  if (m.thread.joinable()) m.thread.join();
  m.http.reset();
}

bool TestServer::running() const { return impl_->http != nullptr; }
int TestServer::port() const { return impl_->port; }
bool TestServer::addressInUse() const { return impl_->addressInUse; }
bool TestServer::tls() const { return impl_->tls; }
// Uses the configured host, not a request's Host header.
std::string TestServer::hostPort() const { return impl_->opt.host + ":" + std::to_string(impl_->port); }
std::string TestServer::baseUrl() const { return std::string(impl_->tls ? "https://" : "http://") + hostPort(); }
std::string TestServer::apiUrl(const std::string& route) const {
  // apiUrl("/files/list") gives ".../orvanta/index.php?r=api/files/list", which handle() maps back
  // to the route "/files/list".
  return baseUrl() + "/orvanta/index.php?r=api" + route;
}
// Opens the store first, so a temporary folder exists even before start().
const std::string& TestServer::dataDir() const {
  impl_->ensureOpen();
  return impl_->dataDir;
}

int64_t TestServer::addUser(const std::string& domain, const std::string& name, const std::string& password,
                            int64_t spaceLimit) {
  return impl_->store().addAccount(domain, name, password, 0, spaceLimit);
}

std::optional<int64_t> TestServer::findUser(const std::string& domain, const std::string& name) const {
  auto a = impl_->store().findAccount(domain, name);
  return a ? std::optional<int64_t>(a->id) : std::nullopt;
}

int64_t TestServer::addGroup(const std::string& name) {
  // Groups cannot log in; their password is random and never told.
  return impl_->store().addAccount("", name, md5Hex(name + std::to_string(std::rand())), 1,
                                       1LL << 50);
}

void TestServer::addGroupMember(int64_t groupId, int64_t userId) { impl_->store().addMember(groupId, userId); }

namespace {
// Creates the missing folders of `path`; returns the last one (none for "/").
std::optional<ServerEntry> makeFolders(Store& st, int64_t owner, const std::string& path) {
  // Walks the path one name at a time and makes each missing folder under the one before. For
  // "/a/b", "a" is looked up under the root (parent 0), then "b" under "a".
  std::optional<ServerEntry> cur;
  if (path == "/" || path.empty()) return cur;
  size_t pos = 1;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string name = path.substr(pos, slash - pos);
    pos = slash + 1;
    auto next = st.child(owner, cur ? cur->id : 0, name);
    if (!next) next = createItem(st, owner, cur ? &*cur : nullptr, name, 0, std::string(), 0);
    cur = next;
  }
  return cur;
}

// Holds the store mutex so that the import, the folder creation and the entry write happen as one
// step. Returns 0 for an empty or root path, for a failed import, or when a folder already has
// that name.
int64_t storeFile(Store& st, int64_t owner, const std::string& rawPath, const std::string& tmp) {
  std::lock_guard<std::recursive_mutex> lk(st.mutex());
  std::string path = normalisePath(rawPath);
  if (path.empty() || path == "/") return 0;
  std::string hash;
  int64_t size = 0;
  if (!importFileContent(st, tmp, hash, size)) return 0;
  // "/a/b.txt" gives the folder "/a" and the name "b.txt". "/b.txt" gives an empty folder path,
  // which is treated as the root.
  std::string dir = path.substr(0, path.rfind('/'));
  auto parent = makeFolders(st, owner, dir.empty() ? "/" : dir);
  std::string name = path.substr(path.rfind('/') + 1);
  auto existing = st.child(owner, parent ? parent->id : 0, name, true);
  // An existing file, including one whose upload is unfinished, takes the new content in place. It
  // keeps its id and becomes present.
  if (existing && existing->type == 1) {
    existing->hash = hash;
    existing->size = size;
    existing->mtime = nowSeconds();
    existing->status = kStatusPresent;
    st.updateEntry(*existing);
    return existing->id;
  }
  if (existing) return 0;
  return createItem(st, owner, parent ? &*parent : nullptr, name, 1, hash, size).id;
}
}  // namespace

int64_t TestServer::mkdir(int64_t owner, const std::string& path) {
  Store& st = impl_->store();
  std::lock_guard<std::recursive_mutex> lk(st.mutex());
  std::string p = normalisePath(path);
  // makeFolders returns nothing for "/", so both an empty path and the root give 0.
  if (p.empty()) return 0;
  auto e = makeFolders(st, owner, p);
  return e ? e->id : 0;
}

int64_t TestServer::putFile(int64_t owner, const std::string& path, const std::string& bytes) {
  std::string tmp = impl_->store().newTempFile();
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return storeFile(impl_->store(), owner, path, tmp);
}

int64_t TestServer::putFileFromDisk(int64_t owner, const std::string& path, const std::string& localFile) {
  std::string tmp = impl_->store().newTempFile();
  std::error_code ec;
  fs::copy_file(localFile, tmp, fs::copy_options::overwrite_existing, ec);
  // A failed copy returns 0 before the store is touched.
  if (ec) return 0;
  return storeFile(impl_->store(), owner, path, tmp);
}

bool TestServer::remove(int64_t owner, const std::string& path) {
  Store& st = impl_->store();
  std::lock_guard<std::recursive_mutex> lk(st.mutex());
  // Only present entries are found, so removing a deleted or unfinished item fails.
  auto e = st.byPath(owner, normalisePath(path));
  if (!e) return false;
  st.markDeleted(*e, nowSeconds());
  return true;
}

namespace {
// `errnum` may be null, and then only false is returned.
bool refuse(int* errnum, int value) {
  if (errnum) *errnum = value;
  return false;
}
}  // namespace

// Checks run in this order: found, name valid, no other sibling with the name. Unfinished uploads
// count as siblings. Renaming to the item's own name finds itself and passes.
bool TestServer::rename(int64_t owner, const std::string& path, const std::string& newName, int* errnum) {
  Store& st = impl_->store();
  std::lock_guard<std::recursive_mutex> lk(st.mutex());
  auto e = st.byPath(owner, normalisePath(path));
  if (!e) return refuse(errnum, kErrNotFound);
  if (!validName(newName)) return refuse(errnum, kErrBadName);
  auto other = st.child(owner, e->parent, newName, true);
  if (other && other->id != e->id) return refuse(errnum, kErrExists);
  st.renameEntry(*e, newName, nowSeconds());
  return true;
}

bool TestServer::move(int64_t owner, const std::string& path, const std::string& folderPath, int* errnum) {
  Store& st = impl_->store();
  std::lock_guard<std::recursive_mutex> lk(st.mutex());
  auto e = st.byPath(owner, normalisePath(path));
  std::string to = normalisePath(folderPath);
  if (!e || to.empty()) return refuse(errnum, kErrNotFound);
  std::optional<ServerEntry> folder;
  if (to != "/") {
    folder = st.byPath(owner, to);
    if (!folder || folder->type != 0) return refuse(errnum, kErrNotFound);
    // Refuses a move into the item or below it. With path "/a", the target "/a/b" matches "/a/"
    // and is refused, while "/ab" is allowed.
    if (to == e->path || to.compare(0, e->path.size() + 1, e->path + "/") == 0) return refuse(errnum, kErrBadName);
  }
  // A move into the current parent finds the item itself and passes.
  auto other = st.child(owner, folder ? folder->id : 0, e->name, true);
  if (other && other->id != e->id) return refuse(errnum, kErrExists);
  st.moveEntry(*e, folder ? &*folder : nullptr, nowSeconds());
  return true;
}

std::optional<ServerEntry> TestServer::find(int64_t owner, const std::string& path) const {
  return impl_->store().byPath(owner, normalisePath(path));
}

std::optional<ServerEntry> TestServer::entry(int64_t id) const {
  return impl_->store().entry(id);
}

std::vector<ServerEntry> TestServer::list(int64_t owner, bool withDeleted) const {
  return impl_->store().entries(owner, withDeleted);
}

// Folders and missing paths give nullopt. A file is read whole from the content file named by its
// hash.
std::optional<std::string> TestServer::readFile(int64_t owner, const std::string& path) const {
  auto e = find(owner, path);
  if (!e || e->type != 1) return std::nullopt;
  std::ifstream in(impl_->store().contentFile(e->hash), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TestServer::setMtime(int64_t id, int64_t mtime) {
  Store& st = impl_->store();
  std::lock_guard<std::recursive_mutex> lk(st.mutex());
  if (auto e = st.entry(id)) st.setMtime(*e, mtime);
}

void TestServer::share(int64_t fileId, int64_t toUserId, int roleId) {
  Store& st = impl_->store();
  // Role 1 is kept and any other role becomes 2. An unknown file id is ignored.
  if (auto e = st.entry(fileId)) st.addShare(Share{fileId, e->owner, toUserId, roleId == 1 ? 1 : 2});
}

std::string TestServer::compareWithLocal(int64_t owner, const std::string& serverFolder,
                                         const std::string& localDir) const {
  // Keys are paths relative to serverFolder that start with "/".
  std::map<std::string, std::string> server, local;  // relative path -> "d" or the file's MD5
  std::string root = normalisePath(serverFolder);
  std::string prefix = root == "/" ? "" : root;
  for (auto& e : list(owner)) {
    // The server folder itself is left out, since "/docs" does not start with "/docs/". For the
    // root the prefix is empty, so every entry counts.
    if (e.path.compare(0, prefix.size() + 1, prefix + "/") != 0) continue;
    server[e.path.substr(prefix.size())] = e.type == 0 ? "d" : e.hash;
  }
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(localDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Symlinks are marked "symlink", which never equals "d" or an MD5, so they always show up as
    // differences. An iteration error stops the walk silently.
    std::string rel = "/" + fs::relative(it->path(), localDir).generic_string();
    if (it->is_symlink()) local[rel] = "symlink";
    else if (it->is_directory()) local[rel] = "d";
    else local[rel] = md5OfFile(it->path().string());
  }
  // One line per difference. An empty result means both sides match.
  std::string out;
  for (auto& s : server) {
    auto l = local.find(s.first);
    if (l == local.end()) out += "only on the server: " + s.first + "\n";
    else if (l->second != s.second) out += "differs: " + s.first + "\n";
  }
  for (auto& l : local)
    if (!server.count(l.first)) out += "only local: " + l.first + "\n";
  return out;
}

std::vector<LoggedRequest> TestServer::requests(const std::string& route) const {
  return impl_->journal.requests(route);
}
void TestServer::clearRequests() { impl_->journal.clear(); }
void TestServer::armFault(const Fault& fault) { impl_->journal.arm(fault); }
void TestServer::clearFaults() { impl_->journal.clearFaults(); }

// Every cookie becomes invalid, so the next session-bound request is refused as not logged in.
void TestServer::forgetSessions() {
  std::lock_guard<std::mutex> lk(impl_->state.sessionMu);
  impl_->state.sessions.clear();
}

void TestServer::setUpdateInfo(const std::string& version, const std::string& url) {
  // Kept as the store settings "update_version" and "update_url".
  impl_->store().setSetting("update_version", version);
  impl_->store().setSetting("update_url", url);
}

}  // namespace testserver
