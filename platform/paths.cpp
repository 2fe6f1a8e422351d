/*
 * Builds the process's and the user's well-known folders from environment variables, falling back
 * to fixed places under the home folder. Trailing slashes are stripped so callers can append
 * "/name". homeDir feeds the XDG homes, which feed the product folders, and userDir reads
 * user-dirs.dirs under configHome. makeDirs creates missing parents recursively, and fileUri
 * percent-encodes a path into a file URI.
 */
#include "paths.h"

#include <sys/stat.h>
#include <unistd.h>
#include <pwd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace platform {
namespace {

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset, so XDG_CONFIG_HOME="" still gives ~/.config.
  return (v && *v) ? std::string(v) : fallback;
}

std::string stripTrailingSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string parentOf(const std::string& path) {
  const auto pos = path.find_last_of('/');
  // Example: "a" gives ".", "/a" gives "/", and "/a/b/" gives "/a/b".
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

// Reads XDG_<NAME>_DIR from user-dirs.dirs ("$HOME/Documents" style values).
std::string userDir(const char* key, const char* fallbackName) {
  const std::string home = homeDir();
  std::ifstream in(configHome() + "/user-dirs.dirs");
  std::string line;
  const std::string prefix = std::string("XDG_") + key + "_DIR=";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string v = line.substr(prefix.size());
    // Surrounding double quotes are removed, so "\"$HOME/Docs\"" becomes $HOME/Docs.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // Only a leading $HOME is expanded. A value that still does not start with "/" is skipped, and
    // later lines are still searched.
    if (v.compare(0, 5, "$HOME") == 0) v = home + v.substr(5);
    if (!v.empty() && v[0] == '/') return stripTrailingSlash(v);
  }
  // With no usable line, or no file at all, the result is the home folder plus the plain name,
  // such as /home/u/Documents.
  return home + "/" + fallbackName;
}

}  // namespace

std::string executablePath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  // readlink adds no NUL, so the length n bounds the string. A failure gives an empty path.
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

std::string executableDir() { return parentOf(executablePath()); }

std::string programDir() {
  const char* v = std::getenv("ORVA_PROGRAM_DIR");
  if (v && *v) return stripTrailingSlash(v);
  return executableDir();
}

std::string homeDir() {
  const char* h = std::getenv("HOME");
  if (h && *h) return stripTrailingSlash(h);
  // Without $HOME, the password entry of the real user id is used, and "/" when that also fails.
  if (const passwd* pw = ::getpwuid(::getuid())) return stripTrailingSlash(pw->pw_dir);
  return "/";
}

std::string configHome() { return stripTrailingSlash(envOr("XDG_CONFIG_HOME", homeDir() + "/.config")); }
std::string dataHome() { return stripTrailingSlash(envOr("XDG_DATA_HOME", homeDir() + "/.local/share")); }
std::string cacheHome() { return stripTrailingSlash(envOr("XDG_CACHE_HOME", homeDir() + "/.cache")); }
std::string stateHome() { return stripTrailingSlash(envOr("XDG_STATE_HOME", homeDir() + "/.local/state")); }
std::string logDir() { return stateHome() + "/orvanta/log"; }
std::string defaultCacheDir() { return cacheHome() + "/orvanta/orva.cache"; }
std::string tempDir() { return stripTrailingSlash(envOr("TMPDIR", "/tmp")); }
std::string runtimeDir() { return stripTrailingSlash(envOr("XDG_RUNTIME_DIR", tempDir())); }
std::string documentsDir() { return userDir("DOCUMENTS", "Documents"); }
std::string desktopDir() { return userDir("DESKTOP", "Desktop"); }
std::string productConfigDir() { return configHome() + "/orvanta"; }

bool makeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  struct stat st;
  // An existing path ends the recursion, with true only when it is a folder.
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = parentOf(path);
  // Parents are made first. "." means a relative path has reached its first name.
  if (parent != path && parent != "." && !makeDirs(parent, mode)) return false;
  // EEXIST covers another process creating the folder between the stat and the mkdir. The final
  // stat confirms that the result is a folder.
  if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return false;
}

std::string fileUri(const std::string& path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out = "file://";
  // Each byte is handled on its own, so a two-byte UTF-8 character becomes two upper-case %XX
  // escapes.
  for (unsigned char c : path) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace platform
