#include "log_writer.h"

#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include <log4cplus/fileappender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/loglevel.h>
#include <log4cplus/nullappender.h>

#include "encode_util.h"
#include "platform/debug_output.h"
#include "platform/paths.h"
#include "platform/private_files.h"

namespace {

const char* const kPattern = "[%p]%D{%Y:%m:%d %H:%M:%S}[%l]:%m%n";
constexpr long kMaxFileSize = 10485760;
constexpr int kMaxBackups = 1;

std::mutex& registryLock() {
  static std::mutex m;
  return m;
}

// log4cplus runs a pool of worker threads from the moment it is loaded. When
// the last library that uses it is unloaded (the client frees its libraries
// at quit, tests load and free them repeatedly), those threads would go on
// running in unmapped code; so the logging library stays loaded for the life
// of the process.
void pinLoggingLibrary() {
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&log4cplus::initialize), &info) && info.dli_fname)
    ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    pinLoggingLibrary();
    log4cplus::initialize();
  });
}

// ERROR, unless ORVA_LOG_LEVEL names another level (TRACE, DEBUG, INFO,
// WARN, FATAL) for a run that is being looked into.
log4cplus::LogLevel configuredLevel() {
  const char* v = std::getenv("ORVA_LOG_LEVEL");
  const std::string name = v ? v : "";
  if (name == "TRACE") return log4cplus::TRACE_LOG_LEVEL;
  if (name == "DEBUG") return log4cplus::DEBUG_LOG_LEVEL;
  if (name == "INFO") return log4cplus::INFO_LOG_LEVEL;
  if (name == "WARN") return log4cplus::WARN_LOG_LEVEL;
  if (name == "FATAL") return log4cplus::FATAL_LOG_LEVEL;
  return log4cplus::ERROR_LOG_LEVEL;
}

// A rolling file that is the user's alone: the file (and each one a
// rollover starts) exists 0600 before the stream opens it.
class PrivateRollingFileAppender : public log4cplus::RollingFileAppender {
 public:
  PrivateRollingFileAppender(const std::string& file, long maxSize, int backups)
      : log4cplus::RollingFileAppender(prepared(file), maxSize, backups, true) {}

 protected:
  void open(std::ios_base::openmode mode) override {
    prepared(filename);
    log4cplus::RollingFileAppender::open(mode);
  }

 private:
  static const std::string& prepared(const std::string& file) {
    const int fd = platform::openPrivateFile(file, "a");
    if (fd >= 0) ::close(fd);
    return file;
  }
};

// The loggers whose appenders this module made. The appender class lives in
// this module's code, so its objects must not outlive the module: when the
// module is unloaded (or the process ends) they are taken off their loggers
// before log4cplus, which stays loaded, could reach them.
class OwnAppenders {
 public:
  static OwnAppenders& instance() {
    static OwnAppenders own;
    return own;
  }
  void add(const std::string& logger) {
    std::lock_guard<std::mutex> hold(lock_);
    loggers_.push_back(logger);
  }
  ~OwnAppenders() {
    std::lock_guard<std::mutex> hold(lock_);
    for (const std::string& name : loggers_) {
      if (log4cplus::Logger::exists(name)) log4cplus::Logger::getInstance(name).removeAllAppenders();
    }
  }

 private:
  std::mutex lock_;
  std::vector<std::string> loggers_;
};

// The log folder, $XDG_STATE_HOME/orvanta/log, made 0700 (and its product
// folder); empty when it cannot be ours alone.
std::string logFolder() {
  const std::string folder = platform::logDir();
  const size_t slash = folder.find_last_of('/');
  if (!platform::makePrivateFolder(folder.substr(0, slash)) || !platform::makePrivateFolder(folder)) {
    return std::string();
  }
  return folder;
}

}  // namespace

void configureLogger(const std::string& name) {
  initialiseOnce();
  // A folder that cannot be made leaves the logger without a file; logging
  // must never stop the module from running.
  const std::string folder = logFolder();
  try {
    log4cplus::SharedAppenderPtr appender;
    if (folder.empty()) {
      appender = new log4cplus::NullAppender();
    } else {
      appender = new PrivateRollingFileAppender(folder + "/" + name + ".log", kMaxFileSize, kMaxBackups);
    }
    appender->setLayout(std::unique_ptr<log4cplus::Layout>(new log4cplus::PatternLayout(kPattern)));
    log4cplus::Logger logger = log4cplus::Logger::getInstance(name);
    OwnAppenders::instance().add(name);
    logger.addAppender(appender);
    logger.setLogLevel(configuredLevel());
  } catch (...) {
  }
}

std::string logFilePath(const std::string& fileName) {
  const std::string folder = logFolder();
  return folder.empty() ? std::string() : folder + "/" + fileName;
}

log4cplus::Logger getLogger(const std::string& name) {
  initialiseOnce();
  {
    std::lock_guard<std::mutex> guard(registryLock());
    if (!log4cplus::Logger::exists(name)) configureLogger(name);
  }
  return log4cplus::Logger::getInstance(name);
}

LogStream::LogStream(const LogStream& other) : active_(other.active_) { text_ << other.str(); }

LogStream& LogStream::operator=(const LogStream& other) {
  if (this != &other) {
    active_ = other.active_;
    text_.str(other.str());
    text_.seekp(0, std::ios::end);
  }
  return *this;
}

void LogStream::setText(const std::string& text) {
  if (!active_) return;
  text_.str(text);
  text_.seekp(0, std::ios::end);
}

LogStream& LogStream::operator<<(const std::wstring& v) { return putText(EncodeUtil::wideToUtf8(v)); }

LogStream& LogStream::operator<<(const wchar_t* v) {
  if (!v || !*v) return *this;
  return putText(EncodeUtil::wideToUtf8(v));
}

LogWriter::LogWriter(const std::string& name) : logger_(getLogger(name)) { reset(); }

void LogWriter::reset() {
  line_ = 0;
  file_.clear();
  stream_.setActive(true);
  stream_.setText(std::string());
}

void LogWriter::setActive(bool active) { stream_.setActive(active); }

void LogWriter::write(int level, const LogStream& msg, int32_t line, const char* file, bool always) {
  try {
    CsGuard guard(&lock_);
    if (stream_.isActive()) stream_.setText(std::string());
    line_ = line;
    file_ = file ? file : "";
    stream_.setActive(true);
    stream_ << msg;
    const std::string text = stream_.str();
    if (text.empty()) return;
    if (!always && !logger_.isEnabledFor(level)) return;
    logger_.forcedLog(level, text, file_.c_str(), line_);
  } catch (...) {
    // No logging call reports an error to its caller.
  }
}

void LogWriter::trace(const LogStream& m, int32_t l, const char* f) { write(log4cplus::TRACE_LOG_LEVEL, m, l, f); }
void LogWriter::debug(const LogStream& m, int32_t l, const char* f) { write(log4cplus::DEBUG_LOG_LEVEL, m, l, f); }
void LogWriter::info(const LogStream& m, int32_t l, const char* f) { write(log4cplus::INFO_LOG_LEVEL, m, l, f); }
void LogWriter::warn(const LogStream& m, int32_t l, const char* f) { write(log4cplus::WARN_LOG_LEVEL, m, l, f); }
void LogWriter::error(const LogStream& m, int32_t l, const char* f) { write(log4cplus::ERROR_LOG_LEVEL, m, l, f); }
void LogWriter::fatal(const LogStream& m, int32_t l, const char* f) { write(log4cplus::FATAL_LOG_LEVEL, m, l, f); }
void LogWriter::milestone(const LogStream& m, int32_t l, const char* f) {
  write(log4cplus::INFO_LOG_LEVEL, m, l, f, true);
}

bool LogWriter::levelWithin(int upper) const {
  const int own = logger_.getLogLevel();
  return own >= 0 && own <= upper;
}

bool LogWriter::isTraceEnabled() const { return logger_.getLogLevel() == 0; }
bool LogWriter::isDebugEnabled() const { return levelWithin(log4cplus::DEBUG_LOG_LEVEL); }
bool LogWriter::isInfoEnabled() const { return levelWithin(log4cplus::INFO_LOG_LEVEL); }
bool LogWriter::isWarnEnabled() const { return levelWithin(log4cplus::WARN_LOG_LEVEL); }
bool LogWriter::isErrorEnabled() const { return levelWithin(log4cplus::ERROR_LOG_LEVEL); }
bool LogWriter::isFatalEnabled() const { return levelWithin(log4cplus::FATAL_LOG_LEVEL); }

void outputDebugText(bool on, const std::string& utf8) {
  if (!on) return;
  const std::wstring wide = EncodeUtil::utf8ToWide(utf8);
  if (!wide.empty()) platform::debugOutput(wide);
}

void outputDebugText(bool on, const std::wstring& text) {
  if (on && !text.empty()) platform::debugOutput(text);
}
