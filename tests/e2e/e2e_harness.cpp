/*
 * Drives the host program under test against a test server, talking to it only through signals,
 * files and the server's state. The constructor lays out the sync root and adds user ann;
 * startHost forks and execs the host, which reports through a notice file read back line by line.
 * syncRound, changeSelection and the wait helpers all find their answer by looking only at notice
 * lines written after a count taken before they act. The host's pid in `host` is shared state:
 * waitUntil clears it when the child exits, and syncRound, changeSelection and stopHost need a
 * started host.
 */
#include "e2e_harness.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

namespace e2e {

// Each top folder is made by writing its .keep file and then removing the file, so only the empty
// folder stays. If the server fails to start, ann is never set.
Harness::Harness() {
  root = dir.path() + "/sync";
  noticeFile = dir.path() + "/notices.txt";
  for (const char* top : {"我的文件", "我接收的共享", "组文件"}) {
    orvatest::writeFile(root + "/" + top + "/.keep", "");
    ::unlink((root + "/" + top + "/.keep").c_str());
  }
  if (!server.start()) return;
  ann = server.addUser("corp", "ann", "pw");
}

// Stops a host that is still running, so no child process outlives the test.
Harness::~Harness() {
  if (host > 0) stopHost();
}

// Rereads the whole notice file on every call. A file that does not exist yet yields no lines.
std::vector<std::string> Harness::noticeLines() const {
  std::vector<std::string> lines;
  std::ifstream in(noticeFile);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Only lines from index `from` on count, so callers pass the line count taken before their action
// and older notices cannot satisfy the wait.
bool Harness::waitForNotice(const std::string& text, size_t from, int seconds) {
  return waitUntil(
      [&] {
        const std::vector<std::string> lines = noticeLines();
        for (size_t i = from; i < lines.size(); ++i) {
          if (lines[i].find(text) != std::string::npos) return true;
        }
        return false;
      },
      seconds);
}

bool Harness::startHost() {
  const std::string hp = server.hostPort();
  const std::string ip = hp.substr(0, hp.find(':'));
  const std::string port = hp.substr(hp.find(':') + 1);
  const std::string program = orvatest::binDir() + "/orva_e2e_host";
  // Counted before the fork, so a started notice written before the wait begins is still found.
  const size_t before = noticeLines().size();
  host = ::fork();
  // In the child: the folder is changed to the harness's own, so anything the host writes to a
  // relative path lands there, and the environment is set before execl so the host sees it.
  if (host == 0) {
    ::chdir(dir.path().c_str());
    // The host's own log folder and download cache, inside the harness's folder.
    ::setenv("XDG_STATE_HOME", (dir.path() + "/state").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir.path() + "/cache").c_str(), 1);
    // The transfer services' 2 s and 1 s waits and the 5 s and 30 s pass
    // intervals, shortened so rounds stay short;
    // the benchmark runs the host with the real ones.
    if (manualMode) ::setenv("ORVA_E2E_AUTO_SYNC", "0", 1);
    // realPacing keeps the host's own waits and intervals, as the benchmark needs.
    if (!realPacing) {
      ::setenv("ORVA_DOWNLOAD_WAIT_MS", "100", 1);
      ::setenv("ORVA_UPLOAD_TICK_MS", "100", 1);
      ::setenv("ORVA_E2E_SCAN_INTERVAL_MS", "1000", 1);
      // A failed upload's next try after 1, 2, 4 ... seconds, not minutes.
      ::setenv("ORVA_UPLOAD_RETRY_MS", "1000", 1);
    }
    // Passed on only when a test asks for it.
    if (withoutDacOverride) ::setenv("ORVA_E2E_NO_DAC_OVERRIDE", "1", 1);
    ::execl(program.c_str(), program.c_str(), ip.c_str(), port.c_str(), "corp", "ann", "pw", root.c_str(),
            noticeFile.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // A failed fork leaves `host` negative, which stopHost and the destructor treat as no host.
  if (host < 0) return false;
  return waitForNotice("\"state\":\"started\"", before, 30);
}

// Sends SIGTERM, then polls 600 times at 50 ms, up to 30 s. It returns the exit code, or 128 plus
// the signal number (killed by SIGTERM, 15, gives 143). It returns -1 without a host and -2 when
// SIGKILL was needed.
int Harness::stopHost() {
  if (host <= 0) return -1;
  ::kill(host, SIGTERM);
  int status = 0;
  for (int i = 0; i < 600; ++i) {
    if (::waitpid(host, &status, WNOHANG) == host) {
      host = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(host, SIGKILL);
  ::waitpid(host, &status, 0);
  host = -1;
  return -2;
}

// `seconds` is the budget for the whole round, both waits together.
bool Harness::syncRound(int seconds) {
  if (host <= 0) return false;
  const size_t before = noticeLines().size();
  const auto start = std::chrono::steady_clock::now();
  ::kill(host, SIGUSR1);
  // The round is the sync-now's cycle: its start notice, then its end.
  const auto left = [&] {
    // What is left of the budget, never below 1: with 240 s allowed and 250 s spent, the second
    // wait still gets 1 s.
    const auto spent = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    return std::max(1, seconds - static_cast<int>(spent.count()));
  };
  size_t started = 0;
  bool ended = waitForNotice("\"msg\":\"立刻同步一次\"", before, seconds);
  if (ended) {
    const std::vector<std::string> lines = noticeLines();
    // Finds the first sync-now notice after `before`, so the end notice is looked for only after
    // it and an earlier cycle's end cannot count.
    for (started = before; started < lines.size(); ++started)
      if (lines[started].find("\"msg\":\"立刻同步一次\"") != std::string::npos) break;
    // A notice with msg_id 1 is taken as the end of the cycle.
    ended = waitForNotice("\"msg_id\":\"1\"", started + 1, left());
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (ended) {
    std::fprintf(stderr, "sync round ended after %.1f s\n", took);
    keepTrace();
    return true;
  }
  // A round that does not end fails with both sides' logs.
  std::fprintf(stderr, "--- no end of the sync-now's cycle after %.1f s\n", took);
  const std::vector<std::string> lines = noticeLines();
  std::fprintf(stderr, "--- host notices (%zu lines), the last ones:\n", lines.size());
  // The last 40 notices, or all of them when there are fewer; the comparison keeps the index from
  // wrapping below zero.
  for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) {
    std::fprintf(stderr, "%s\n", lines[i].c_str());
  }
  const std::string log = orvatest::readFile(logDir() + "/filesync.log");
  // Only the last 4000 characters of the engine log.
  std::fprintf(stderr, "--- host engine log, the end:\n%s\n", log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
  const std::vector<testserver::LoggedRequest> requests = server.requests();
  std::fprintf(stderr, "--- server requests: %zu, the last ones:\n", requests.size());
  for (size_t i = requests.size() > 20 ? requests.size() - 20 : 0; i < requests.size(); ++i) {
    std::fprintf(stderr, "%s %s\n", requests[i].method.c_str(), requests[i].route.c_str());
  }
  keepTrace();
  return false;
}

void Harness::keepTrace() const {
  // ORVA_E2E_TRACE=<folder> keeps each round's notices and engine log there.
  const char* to = std::getenv("ORVA_E2E_TRACE");
  if (!to || !*to) return;
  // Static, so the counter runs across every Harness in the process; with the pid it names the
  // files, e.g. "<pid>-3.notices".
  static int round = 0;
  const std::string base = std::string(to) + "/" + std::to_string(::getpid()) + "-" + std::to_string(++round);
  orvatest::writeFile(base + ".notices", orvatest::readFile(noticeFile));
  std::error_code ec;
  // Copies every file of the log folder; a missing folder sets ec and copies nothing.
  for (const auto& log : std::filesystem::directory_iterator(logDir(), ec))
    orvatest::writeFile(base + "." + log.path().filename().string(), orvatest::readFile(log.path().string()));
}

// Compares ann's whole server tree with 我的文件; the tests take an empty result to mean both sides
// match.
std::string Harness::compareMine() const { return server.compareWithLocal(ann, "/", myFiles()); }

// ---- selective sync (round 5) ----

bool Harness::changeSelection(const std::vector<std::string>& lines) {
  // The selection is written to a .part file and then renamed, so the finished file appears in one
  // step.
  const std::string file = noticeFile + ".selection";
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  orvatest::writeFile(file + ".part", text);
  if (std::rename((file + ".part").c_str(), file.c_str()) != 0) return false;
  // Without a running host the file is only written, and nothing is signalled.
  if (host <= 0) return true;
  const size_t before = noticeLines().size();
  ::kill(host, SIGUSR2);
  return waitForNotice("\"selection\":\"applied\"", before, 10);
}

// Drops each difference line whose path, taken from ": /" on, is the folder or lies below it. A
// line without ": /" is matched as a whole. With folder "/sel", "/sel" and "/sel/a.txt" are
// dropped, but "/selx" is kept because the prefix test needs "/sel/".
std::string Harness::compareMineExcept(const std::string& folder) const {
  std::istringstream all(compareMine());
  std::string out, line;
  while (std::getline(all, line)) {
    const size_t at = line.find(": /");
    const std::string path = at == std::string::npos ? line : line.substr(at + 2);
    if (path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0) continue;
    out += line + "\n";
  }
  return out;
}

// ---- shares and group folders received by ann ----

std::string Harness::shareWithAnn(int64_t owner, const std::string& ownerName, const std::string& folder, int role) {
  // Returns "" when the owner has no such folder. Otherwise the share is recorded so that
  // compareShares checks it.
  const std::optional<testserver::ServerEntry> e = server.find(owner, folder);
  if (!e) return std::string();
  server.share(e->id, ann, role);
  shares.push_back(ReceivedShare{owner, ownerName, folder});
  return receivedDir(ownerName, folder);
}

bool Harness::endShareAsOwner(int64_t owner, const std::string& ownerName, const std::string& password,
                              const std::string& folder) {
  const std::optional<testserver::ServerEntry> e = server.find(owner, folder);
  if (!e) return false;
  // Ends the share over HTTP as the owner: logs in, keeps the cookie up to its first ';' as the
  // session, and posts the delete. Each step counts as failed unless its body contains "success".
  httplib::Client client(server.baseUrl());
  const httplib::Params login{{"domain", "corp"}, {"user", ownerName}, {"password", password}};
  const httplib::Result in = client.Post("/orvanta/index.php?r=api/user/login", login);
  if (!in || in->body.find("\"success\"") == std::string::npos) return false;
  const std::string cookie = in->get_header_value("Set-Cookie");
  const httplib::Headers session{{"Cookie", cookie.substr(0, cookie.find(';'))}};
  const httplib::Params end{{"fileid", std::to_string(e->id)}, {"userid", std::to_string(ann)}};
  const httplib::Result out = client.Post("/orvanta/index.php?r=api/share/delete", session, end);
  if (!out || out->body.find("\"success\"") == std::string::npos) return false;
  // The share stays listed, marked ended, so compareShares then expects its local folder to be
  // gone.
  for (ReceivedShare& s : shares) {
    if (s.owner == owner && s.folder == folder) s.ended = true;
  }
  return true;
}

int64_t Harness::addGroupWithAnn(const std::string& name) {
  const int64_t g = server.addGroup(name);
  server.addGroupMember(g, ann);
  groups.emplace_back(g, name);
  return g;
}

// Owner "bob" and folder "/proj" give root/我接收的共享/bob/proj.
std::string Harness::receivedDir(const std::string& ownerName, const std::string& folder) const {
  // A share is listed from the shared item on, below its sharer's name.
  return root + "/我接收的共享/" + ownerName + "/" + std::filesystem::path(folder).filename().string();
}

std::string Harness::groupDir(const std::string& name) const { return root + "/组文件/" + name; }

std::string Harness::compareShares() const {
  std::string out;
  // Prefixes each difference line with the local folder. Text after the last newline is not
  // copied.
  auto add = [&out](const std::string& local, const std::string& differences) {
    std::string::size_type at = 0, end;
    while ((end = differences.find('\n', at)) != std::string::npos) {
      out += local + ": " + differences.substr(at, end + 1 - at);
      at = end + 1;
    }
  };
  for (const ReceivedShare& s : shares) {
    const std::string local = receivedDir(s.ownerName, s.folder);
    // A live share is compared with its server folder. An ended or vanished one must have left no
    // entry, and symlink_status makes a dangling link count as still there.
    if (!s.ended && server.find(s.owner, s.folder)) {
      add(local, server.compareWithLocal(s.owner, s.folder, local));
    } else if (std::filesystem::exists(std::filesystem::symlink_status(local))) {
      out += local + ": the share has ended, still here\n";
    }
  }
  // Each group's whole server tree is compared with its folder under 组文件.
  for (const auto& g : groups) add(groupDir(g.second), server.compareWithLocal(g.first, "/", groupDir(g.second)));
  return out;
}

namespace {
// The Path= value of a .trashinfo file is percent-encoded.
std::string percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}
}  // namespace

// Returns nothing when XDG_DATA_HOME is unset or empty. Only files ending in .trashinfo are read,
// and the last Path= line of each wins.
std::optional<std::string> Harness::trashedContent(const std::string& originalFile) const {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (!data || !*data) return std::nullopt;
  const std::string trash = std::string(data) + "/Trash";
  std::error_code ec;
  for (const auto& info : std::filesystem::directory_iterator(trash + "/info", ec)) {
    const std::string name = info.path().filename().string();
    const std::string suffix = ".trashinfo";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    std::ifstream in(info.path());
    std::string line, path;
    while (std::getline(in, line)) {
      if (line.compare(0, 5, "Path=") == 0) path = percentDecoded(line.substr(5));
    }
    // The file itself, or a folder holding it, went to the trash.
    std::string inTrash = trash + "/files/" + name.substr(0, name.size() - suffix.size());
    // If a folder holding the file was trashed, the rest of the path is added. With Path=/x/d and
    // file /x/d/f.txt, it looks at files/<entry>/f.txt.
    if (originalFile.compare(0, path.size() + 1, path + "/") == 0) {
      inTrash += originalFile.substr(path.size());
    } else if (originalFile != path) {
      continue;
    }
    // The first entry that leads to a regular file gives the content. Without one, the result is
    // nullopt.
    if (std::filesystem::is_regular_file(inTrash, ec)) return orvatest::readFile(inTrash);
  }
  return std::nullopt;
}

// For the kill -9 rounds.

void Harness::killHost() {
  // Kills the host without letting it shut down, then reaps it so no zombie is left.
  if (host <= 0) return;
  ::kill(host, SIGKILL);
  int status = 0;
  ::waitpid(host, &status, 0);
  host = -1;
}

// One entry for each notice carrying the key, in notice order, with repeats kept.
std::vector<std::string> Harness::hostDatabases() const {
  const std::string key = "\"type\":\"host\",\"db\":\"";
  std::vector<std::string> found;
  for (const std::string& line : noticeLines()) {
    const size_t at = line.find(key);
    if (at == std::string::npos) continue;
    const size_t from = at + key.size();
    found.push_back(line.substr(from, line.find('"', from) - from));
  }
  return found;
}

// ---- for the fault rounds ----

std::string Harness::workFilesLeft() const {
  // The download service keeps its work files in the cache folder, by
  // default $XDG_CACHE_HOME/orvanta/orva.cache of the host.
  std::string out;
  // Scans the sync root and the cache folder for names ending in _DL_tmp or .DLBLO, one path per
  // line; "" when none is left.
  for (const std::string& folder : {root, cacheDir()}) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const bool temp = name.size() >= 7 && name.compare(name.size() - 7, 7, "_DL_tmp") == 0;
      const bool state = name.size() >= 6 && name.compare(name.size() - 6, 6, ".DLBLO") == 0;
      if (temp || state) out += it->path().string() + "\n";
    }
  }
  return out;
}

// ---- every change carried, every sync-now ended ----

bool Harness::waitUntil(const std::function<bool()>& condition, int seconds) {
  // Polls every 100 ms. If the host has exited, `host` is set to -1 and the wait stops at once. On
  // exit or timeout the trace is saved and the condition is checked one last time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    int status = 0;
    if (host > 0 && ::waitpid(host, &status, WNOHANG) == host) host = -1;
    if (host <= 0 || std::chrono::steady_clock::now() > end) {
      keepTrace();
      return condition();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Matches msg_id 2 with this exact file_path across all lines, so a notice from an earlier round
// also satisfies the wait.
bool Harness::waitForDownload(const std::string& localPath, int seconds) {
  return waitUntil(
      [&] {
        for (const std::string& line : noticeLines()) {
          if (line.find("\"msg_id\":\"2\"") != std::string::npos &&
              line.find("\"file_path\":\"" + localPath + "\"") != std::string::npos)
            return true;
        }
        return false;
      },
      seconds);
}

// Fills only these four fields; the rest keep what a default-constructed Fault holds.
testserver::Fault Harness::fault(testserver::FaultKind kind, const char* route, int value, int times) {
  testserver::Fault f;
  f.kind = kind;
  f.route = route;
  f.value = value;
  f.times = times;
  return f;
}

// ---- faults the user can mend ----

std::vector<Json::Value> Harness::trayNotices(const std::string& msgId, size_t from) const {
  // Lines that are not JSON objects are skipped. Both type and msg_id are compared as strings.
  std::vector<Json::Value> out;
  const std::vector<std::string> lines = noticeLines();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (size_t i = from; i < lines.size(); ++i) {
    Json::Value v;
    if (!reader->parse(lines[i].data(), lines[i].data() + lines[i].size(), &v, nullptr) || !v.isObject()) continue;
    if (v["type"].asString() == "tray_msg" && v["msg_id"].asString() == msgId) out.push_back(v);
  }
  return out;
}

// ---- for the rounds with the host stopped between two rounds ----

bool Harness::restartAndSettle(int seconds) {
  // A second round runs only when the first still leaves differences.
  if (!startHost()) return false;
  if (!syncRound(seconds)) return false;
  return compareMine().empty() || syncRound(seconds);
}

// Counts logged requests on the route whose field equals value exactly; each match adds 1.
size_t Harness::requestsWith(const std::string& route, const std::string& field, const std::string& value) const {
  size_t n = 0;
  for (const testserver::LoggedRequest& r : server.requests(route)) {
    const auto it = r.fields.find(field);
    n += it != r.fields.end() && it->second == value;
  }
  return n;
}

}  // namespace e2e
