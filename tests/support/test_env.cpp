/*
 * Sets up the isolated test process. Before static objects are made, and again from main,
 * setUpProcessEnvironment creates a temporary root, points HOME, the XDG folders, TMPDIR and the
 * product's own variables into it and moves the current folder there; tearDownProcessEnvironment
 * removes the root. The remaining helpers are scoped objects that undo their change on destruction
 * (temporary folders, environment variables, umask, capabilities, a tmpfs mount), file helpers
 * built on std::filesystem and lstat, and test data generators.
 */
#include "test_env.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/paths.h"
#include "support/dac_override.h"

namespace fs = std::filesystem;

namespace orvatest {
namespace {

// A function-local static is made on first use, so the priority-101 constructor can fill it before
// this file's other statics exist.
std::string& rootStorage() {
  static std::string root;
  return root;
}

}  // namespace

const std::string& processRoot() { return rootStorage(); }

std::string logFile(const std::string& logger) { return platform::logDir() + "/" + logger + ".log"; }

LogTail::LogTail(const std::string& logger) : file_(logFile(logger)) {
  // The size at construction is the offset text() starts from; a file absent now counts as empty.
  start_ = exists(file_) ? readFile(file_).size() : 0;
}

std::string LogTail::text() const {
  const std::string all = exists(file_) ? readFile(file_) : std::string();
  // When the file is now no longer than start_, the result is empty rather than a slice.
  return all.size() > start_ ? all.substr(start_) : std::string();
}

WithoutDacOverride::WithoutDacOverride() : active_(setDacOverride(DacOverride::Off)) {}

WithoutDacOverride::~WithoutDacOverride() {
  // Capabilities go back only when they were taken out, and On restores only those still in the
  // permitted set.
  if (active_) setDacOverride(DacOverride::On);
}

SmallDisk::SmallDisk(const std::string& folder, const std::string& options) : folder_(folder) {
  mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  // errno is saved at once for problem(), since later calls may overwrite it.
  if (!mounted_) error_ = errno;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts lazily, so files still open in the tmpfs do not make the unmount fail.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

std::string SmallDisk::problem() const {
  return mounted_ ? std::string() : "a tmpfs cannot be mounted here (" + std::string(std::strerror(error_)) +
                                        "): needs mount rights";
}

bool SmallDisk::remount(const std::string& options) {
  // MS_REMOUNT changes the options of the existing tmpfs and keeps its files; with nothing mounted
  // it returns false without trying.
  return mounted_ && ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
}

std::string binDir() {
  const char* v = std::getenv("ORVA_TEST_BIN_DIR");
  // ORVA_TEST_BIN_DIR, when set and non-empty, takes precedence over the folder of the running
  // executable.
  if (v && *v) return v;
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  // readlink does not terminate the string, so its length n is used; on failure exe is empty,
  // find_last_of gives npos and the result is empty too.
  std::string exe(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return exe.substr(0, exe.find_last_of('/'));
}

// Called before the static objects of the code under test are made (their
// loggers open their files as they are made), and again from main.
void setUpProcessEnvironment() {
  // The second call, from main, returns here, so the root is made once per process.
  if (!rootStorage().empty()) return;
  std::string base = fs::temp_directory_path().string() + "/orvatest.XXXXXX";
  // mkdtemp replaces the XXXXXX in the buffer, so base then holds the real folder name.
  if (!::mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
  rootStorage() = base;
  const std::string r = base;
  for (const char* d : {"/home", "/home/.config", "/home/.local/share", "/home/.local/state", "/home/.cache", "/run",
                        "/tmp", "/program"})
    fs::create_directories(r + d);
  ::chmod((r + "/run").c_str(), 0700);
  ::setenv("HOME", (r + "/home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (r + "/home/.config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (r + "/home/.local/share").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (r + "/home/.local/state").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (r + "/home/.cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (r + "/run").c_str(), 1);
  ::setenv("TMPDIR", (r + "/tmp").c_str(), 1);
  ::setenv("ORVA_REGISTRY", (r + "/home/.config/orvanta/registry.db").c_str(), 1);
  ::setenv("ORVA_CRYPT_KEY_FILE", (r + "/home/.config/orvanta/crypt.key").c_str(), 1);
  // Recorders that never reach the real desktop or power commands.
  ::setenv("ORVA_OPEN_COMMAND", "/bin/true", 1);
  ::setenv("ORVA_POWER_COMMAND", "/bin/true", 1);
  ::unsetenv("http_proxy");
  ::unsetenv("https_proxy");
  ::unsetenv("all_proxy");
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("HTTPS_PROXY");
  ::unsetenv("ALL_PROXY");
  ::unsetenv("ORVA_DEBUG_OUTPUT");
  // Nothing is written to the current folder; should anything be, it stays
  // inside the root, never in the checkout.
  fs::create_directories(r + "/cwd");
  if (::chdir((r + "/cwd").c_str()) != 0) throw std::runtime_error("chdir failed");
}

namespace {
// Priority 101 is the earliest allowed for user code, so this runs before constructors of default
// priority, including those of the loggers under test.
__attribute__((constructor(101))) void setUpBeforeStaticObjects() { setUpProcessEnvironment(); }
}  // namespace

void tearDownProcessEnvironment() {
  // Setting ORVA_KEEP_TEST_ROOT to any value, even empty, keeps the root; removal errors are
  // ignored.
  if (std::getenv("ORVA_KEEP_TEST_ROOT")) return;
  std::error_code ec;
  fs::remove_all(rootStorage(), ec);
}

TempDir::TempDir(const std::string& tag) {
  static std::atomic<int> counter{0};
  // The pid and a process-wide counter keep paths apart, e.g. root/tmp/t.4242.0, then t.4242.1 for
  // the next TempDir with the same tag in process 4242.
  path_ = processRoot() + "/tmp/" + tag + "." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  // A leftover folder of that name is removed first, so the folder starts empty.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only folders made by a test must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
  // With ec, remove_all reports errors instead of throwing, so the destructor never throws.
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
  const char* v = std::getenv(name.c_str());
  // Whether the name existed decides between restoring and unsetting, so an empty old value stays
  // distinct from an absent one.
  had_ = v != nullptr;
  if (had_) old_ = v;
  ::setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
  else ::unsetenv(name_.c_str());
}

void writeFile(const std::string& path, const std::string& bytes) {
  // Missing parent folders are made first; the file is truncated, written as raw bytes, and any
  // failure throws.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened yields an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

unsigned modeOf(const std::string& path) {
  struct stat st;
  // Only permission, setuid, setgid and sticky bits are kept, which never reach 0xFFFF, so that
  // value can mark an absent path.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
}

// umask returns the previous mask, which the destructor puts back.
ScopedUmask::ScopedUmask(unsigned mask) : old_(::umask(mask)) {}
ScopedUmask::~ScopedUmask() { ::umask(old_); }

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void removeTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string patternBytes(size_t size, unsigned seed) {
  std::string out(size, '\0');
  // The seed spreads into a 32-bit start state; each xorshift step gives the next state, whose low
  // byte is one output byte, so equal seeds and sizes give equal bytes.
  uint32_t x = 2463534242u ^ (seed * 2654435761u);
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x & 0xff);
  }
  return out;
}

std::string recorderScript(const std::string& dir, const std::string& name) {
  const std::string script = dir + "/" + name + ".sh";
  // printf '%s\n' writes each argument on its own line, so arguments containing spaces stay whole
  // in the log.
  writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + dir + "/" + name + ".log'\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

}  // namespace orvatest
