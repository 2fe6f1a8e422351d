/*
 * Reads facts about the machine and its file systems, and opens URLs. These include a root volume
 * serial and per-path file system ids taken from statvfs, the first non-loopback hardware address
 * under /sys/class/net, disk space and whether a path lies on a network file system, and a proxy
 * host from the environment. The space and type queries go through existingAncestor, so they also
 * answer for a path that does not exist yet. openUrl checks a URL with isOpenableUrl before any
 * process is started.
 */
#include "machine.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace platform {
namespace {

std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Empty when the file cannot be opened or is empty; only the first line is kept, without its
// newline.
std::string readFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "02:fc:00:00:00:01" -> bytes; empty when the text is no address.
std::vector<unsigned char> parseHardwareAddress(const std::string& text) {
  std::vector<unsigned char> bytes;
  size_t i = 0;
  while (true) {
    // Each group needs exactly two hex digits; an empty text or a lone trailing digit gives no
    // address.
    if (i + 2 > text.size()) return {};
    const int hi = hexValue(text[i]);
    const int lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return {};
    bytes.push_back(static_cast<unsigned char>(hi * 16 + lo));
    i += 2;
    // A text ending right after a pair is complete; a trailing ':' fails on the next pass, e.g.
    // "02:" reaches i=3, and 3+2 > 3.
    if (i == text.size()) return bytes;
    if (text[i] != ':') return {};
    ++i;
  }
}

// The path itself when it exists, else its nearest existing ancestor.
std::string existingAncestor(std::string path) {
  struct stat st;
  while (!path.empty()) {
    if (::stat(path.c_str(), &st) == 0) return path;
    const auto slash = path.find_last_of('/');
    // A relative name with no slash left gives empty, which callers treat as no usable path.
    if (slash == std::string::npos) return std::string();
    // A slash at index 0 means the parent is the root, e.g. "/a" becomes "/".
    path = slash == 0 ? std::string("/") : path.substr(0, slash);
    // The root is returned without a stat, so an absolute path always ends the walk there.
    if (path == "/") return path;
  }
  return path;
}

// Only bytes below 0x20 and DEL count, so the bytes of multibyte UTF-8 characters, all 0x80 or
// above, pass.
bool hasControlCharacter(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

bool rootVolumeSerial(uint32_t& serial) {
  serial = 0;
  struct statvfs vfs;
  if (::statvfs("/", &vfs) != 0) return false;
  unsigned char bytes[sizeof(vfs.f_fsid)];
  std::memcpy(bytes, &vfs.f_fsid, sizeof(bytes));
  // The first four bytes of f_fsid, in memory order and read as little-endian, make the serial;
  // any further bytes are ignored.
  serial = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return true;
}

std::string fileSystemId(const std::string& path) {
  struct statvfs vfs;
  struct stat st;
  if (path.empty() || ::statvfs(path.c_str(), &vfs) != 0 || ::stat(path.c_str(), &st) != 0) return std::string();
  unsigned char bytes[sizeof(vfs.f_fsid)];
  std::memcpy(bytes, &vfs.f_fsid, sizeof(bytes));
  // When f_fsid is all zero, the device number is used instead, prefixed "dev:"; otherwise every
  // f_fsid byte becomes two lowercase hex digits.
  const bool none = std::all_of(bytes, bytes + sizeof(bytes), [](unsigned char b) { return b == 0; });
  char text[40];
  if (none) {
    std::snprintf(text, sizeof(text), "dev:%llx", static_cast<unsigned long long>(st.st_dev));
  } else {
    std::string hex;
    for (unsigned char b : bytes) {
      std::snprintf(text, sizeof(text), "%02x", b);
      hex += text;
    }
    return hex;
  }
  return text;
}

std::vector<unsigned char> primaryHardwareAddress() {
  std::vector<std::string> names;
  if (DIR* d = ::opendir("/sys/class/net")) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      names.push_back(e->d_name);
    }
    ::closedir(d);
  }
  // Interfaces are tried in name order, so the result does not depend on the order readdir gives.
  // Loopback, unparsable and all-zero addresses are skipped, and the first one left is returned.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string base = "/sys/class/net/" + name;
    if (name == "lo" || readFirstLine(base + "/type") == "772") continue;  // ARPHRD_LOOPBACK
    const std::vector<unsigned char> addr = parseHardwareAddress(readFirstLine(base + "/address"));
    if (addr.empty()) continue;
    if (std::all_of(addr.begin(), addr.end(), [](unsigned char b) { return b == 0; })) continue;
    return addr;
  }
  return {};
}

bool diskSpace(const std::string& path, uint64_t& totalBytes, uint64_t& freeBytes, int* error) {
  totalBytes = freeBytes = 0;
  if (error) *error = 0;
  // Measured on the nearest existing ancestor, so a folder not made yet reports the file system it
  // would land on.
  const std::string target = existingAncestor(path);
  if (path.empty() || target.empty()) {
    // An empty path has no ancestor, and neither does a relative one whose first part is missing;
    // both report ENOENT.
    if (error) *error = ENOENT;
    return false;
  }
  struct statvfs vfs;
  if (::statvfs(target.c_str(), &vfs) != 0) {
    if (error) *error = errno;
    return false;
  }
  // Both figures count all blocks in fragment-size units, including blocks only the superuser may
  // use.
  totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  freeBytes = static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  return true;
}

bool availableSpace(const std::string& path, uint64_t& bytes) {
  bytes = 0;
  const std::string target = existingAncestor(path);
  struct statvfs vfs;
  if (path.empty() || target.empty() || ::statvfs(target.c_str(), &vfs) != 0) return false;
  // f_bavail counts only blocks an unprivileged process may use, so this can be below diskSpace's
  // free figure.
  bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return true;
}

int driveType(const std::string& path) {
  const std::string target = existingAncestor(path);
  if (path.empty() || target.empty()) return kDriveNoRootDir;
  struct statfs fs;
  if (::statfs(target.c_str(), &fs) != 0) return kDriveNoRootDir;
  // The cast compares only the low 32 bits, so a type held sign-extended in a wider signed field
  // still matches constants such as 0xFF534D42u. Every type not listed counts as fixed.
  switch (static_cast<uint32_t>(fs.f_type)) {
    case 0x6969u:      // NFS
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x564C:       // NCP
    case 0x73757245u:  // Coda
    case 0x5346414Fu:  // AFS
    case 0x6B414653u:  // kAFS
    case 0x01161970u:  // GFS2
    case 0x19830326u:  // 9P
      return kDriveRemote;
    default:
      return kDriveFixed;
  }
}

bool isOpenableUrl(const std::string& url) {
  if (url.empty() || hasControlCharacter(url)) return false;
  const std::string lower = lowerAscii(url);
  if (lower.compare(0, 7, "http://") == 0) return url.size() > 7;
  if (lower.compare(0, 8, "https://") == 0) return url.size() > 8;
  if (lower.compare(0, 8, "file:///") == 0) return true;
  if (lower.compare(0, 17, "file://localhost/") == 0) return true;
  return false;
}

// Returns -1 for a refused URL and -2 when the first fork or the wait fails. Otherwise it returns
// the child's exit code: the opener's own code if it ended within about 2 s, 127 when exec failed,
// 126 when the inner fork failed or the opener was killed, and 0 while it still runs.
int openUrl(const std::string& url) {
  if (!isOpenableUrl(url)) return -1;
  // A non-empty override command replaces xdg-open; execvp looks it up through PATH and passes the
  // URL as its only argument.
  const char* env = std::getenv("ORVA_OPEN_COMMAND");
  const std::string program = (env && *env) ? env : "xdg-open";
  // Everything the children use is prepared before fork.
  std::vector<char> prog(program.begin(), program.end());
  prog.push_back('\0');
  std::vector<char> arg(url.begin(), url.end());
  arg.push_back('\0');
  char* argv[] = {prog.data(), arg.data(), nullptr};

  // The opener runs as a grandchild: the child waits a short while for its
  // verdict and then leaves it to init, so nothing of ours waits for a browser
  // that stays open and no zombie is left behind.
  const pid_t child = ::fork();
  if (child < 0) return -2;
  if (child == 0) {
    const pid_t opener = ::fork();
    if (opener < 0) ::_exit(126);
    if (opener == 0) {
      ::execvp(argv[0], argv);
      ::_exit(127);
    }
    struct timespec tick = {0, 20 * 1000 * 1000};
    for (int i = 0; i < 100; ++i) {  // up to about 2 s
      int status = 0;
      const pid_t done = ::waitpid(opener, &status, WNOHANG);
      if (done == opener) {
        if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
        ::_exit(126);
      }
      // A waitpid error is reported as 0, the same as a handler that is still running.
      if (done < 0) ::_exit(0);
      ::nanosleep(&tick, nullptr);
    }
    ::_exit(0);  // still running: the handler has taken over
  }
  int status = 0;
  pid_t done;
  // Retried after a signal, so the child is always reaped and leaves no zombie.
  do {
    done = ::waitpid(child, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done != child) return -2;
  if (!WIFEXITED(status)) return -2;
  return WEXITSTATUS(status);
}

bool systemProxy(std::string& hostPort) {
  hostPort.clear();
  static const char* const kNames[] = {"https_proxy", "http_proxy", "all_proxy",
                                       "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"};
  for (const char* name : kNames) {
    const char* v = std::getenv(name);
    if (!v) continue;
    std::string text = v;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(text.begin());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
      text.pop_back();
    }
    const auto scheme = text.find("://");
    if (scheme != std::string::npos) text = text.substr(scheme + 3);
    const auto slash = text.find('/');
    if (slash != std::string::npos) text = text.substr(0, slash);
    // The last '@' is used, so a password that itself contains '@' is dropped whole.
    const auto at = text.find_last_of('@');
    if (at != std::string::npos) text = text.substr(at + 1);
    // A ':' with no port after it is dropped, e.g. "host:" gives "host".
    if (!text.empty() && text.back() == ':') text.pop_back();
    if (text.empty() || hasControlCharacter(text)) continue;
    hostPort = text;
    return true;
  }
  return false;
}

}  // namespace platform
