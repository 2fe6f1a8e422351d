#include "shared_constants.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <openssl/rand.h>

#include "log_writer.h"
#include "platform/paths.h"

LogWriter& utilLog() {
  static LogWriter writer("utilmethod");
  return writer;
}

namespace {

constexpr size_t kKeyLength = 30;

std::string keyFilePath() {
  const char* v = std::getenv("ORVA_CRYPT_KEY_FILE");
  if (v && *v) return v;
  return platform::productConfigDir() + "/crypt.key";
}

bool validKey(const std::string& key) {
  if (key.size() != kKeyLength) return false;
  for (char c : key)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

std::string readKey(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string key = ss.str();
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  return key;
}

// Makes a new random key and publishes it without ever replacing a key file
// that another process wrote first (link fails when the name exists).
std::string createKey(const std::string& path) {
  unsigned char raw[kKeyLength];
  if (RAND_bytes(raw, sizeof(raw)) != 1) return std::string();
  std::string key;
  for (unsigned char b : raw) key += static_cast<char>(0x21 + b % 94);

  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) platform::makeDirs(path.substr(0, slash), 0700);
  const std::string temp = path + ".new." + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return std::string();
  const std::string content = key + "\n";
  const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
                       ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return std::string();
  }
  const int linked = ::link(temp.c_str(), path.c_str());
  ::unlink(temp.c_str());
  if (linked != 0) return readKey(path);  // another process was first: use its key
  return key;
}

// A key file that others may read (left so by an older installation or a
// copy) is narrowed to the user alone, and so is its folder when the user
// owns that folder and it is not a shared one (sticky, like /tmp).
void narrowKeyFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0600) != 0) {
    LOG_ERROR(utilLog(), "crypt key file " << path << " cannot be narrowed to the user");
  }
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string folder = path.substr(0, slash);
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if (st.st_uid != ::geteuid() || (st.st_mode & S_ISVTX) != 0 || (st.st_mode & 077) == 0) return;
  ::chmod(folder.c_str(), st.st_mode & 0700);
}

}  // namespace

const std::string& cryptKey() {
  static std::string key;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string path = keyFilePath();
    std::string k = readKey(path);
    if (k.empty() && ::access(path.c_str(), F_OK) != 0) k = createKey(path);
    else narrowKeyFile(path);
    if (validKey(k)) {
      key = k;
    } else {
      LOG_ERROR(utilLog(), "crypt key file " << path << " is unreadable or damaged");
    }
  });
  return key;
}
