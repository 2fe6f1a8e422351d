#pragma once
// The logging layer over log4cplus: one rolling file per logger name in the
// user's log folder, $XDG_STATE_HOME/orvanta/log (0700; each file 0600), with
// the layout "[%p]%D{%Y:%m:%d %H:%M:%S}[%l]:%m%n", 10 MiB, one backup,
// flushed on every entry, level ERROR.
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>

#include <log4cplus/logger.h>

log4cplus::Logger getLogger(const std::string& name);
// The path of a file of its own in the log folder, for a module that writes
// its own log lines; empty when the folder cannot be the user's alone.
std::string logFilePath(const std::string& fileName);
void configureLogger(const std::string& name);

// Builds one message. While inactive, every append is ignored.
class LogStream {
 public:
  LogStream() = default;
  LogStream(const LogStream& other);
  LogStream& operator=(const LogStream& other);

  void setActive(bool active) { active_ = active; }
  bool isActive() const { return active_; }
  void setText(const std::string& text);
  std::string str() const { return text_.str(); }

  LogStream& operator<<(bool v) { return put(v ? 1 : 0); }
  LogStream& operator<<(char v) { return putText(std::string(1, v)); }
  LogStream& operator<<(signed char v) { return put(static_cast<int>(v)); }
  LogStream& operator<<(unsigned char v) { return put(static_cast<unsigned>(v)); }
  LogStream& operator<<(short v) { return put(v); }
  LogStream& operator<<(unsigned short v) { return put(v); }
  LogStream& operator<<(int v) { return put(v); }
  LogStream& operator<<(unsigned v) { return put(v); }
  LogStream& operator<<(long v) { return put(v); }
  LogStream& operator<<(unsigned long v) { return put(v); }
  LogStream& operator<<(long long v) { return put(v); }
  LogStream& operator<<(unsigned long long v) { return put(v); }
  LogStream& operator<<(float v) { return put(v); }
  LogStream& operator<<(double v) { return put(v); }
  LogStream& operator<<(long double v) { return put(v); }
  LogStream& operator<<(const std::string& v) { return putText(v); }
  LogStream& operator<<(const std::wstring& v);
  LogStream& operator<<(const char* v) { return v ? putText(v) : *this; }
  LogStream& operator<<(const wchar_t* v);
  LogStream& operator<<(const LogStream& other) { return putText(other.str()); }

 private:
  template <typename T>
  LogStream& put(const T& v) {
    if (active_) text_ << v;
    return *this;
  }
  LogStream& putText(const std::string& v) {
    if (active_ && !v.empty()) text_ << v;
    return *this;
  }

  bool active_ = true;
  std::ostringstream text_;
};

// A named, locked writer: takes a message with the caller's source file and
// line and writes it at a level.
class LogWriter {
 public:
  explicit LogWriter(const std::string& name);
  ~LogWriter() = default;
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  void reset();
  void setActive(bool active);

  void trace(const LogStream& msg, int32_t line, const char* file);
  void debug(const LogStream& msg, int32_t line, const char* file);
  void info(const LogStream& msg, int32_t line, const char* file);
  void warn(const LogStream& msg, int32_t line, const char* file);
  void error(const LogStream& msg, int32_t line, const char* file);
  void fatal(const LogStream& msg, int32_t line, const char* file);
  // An INFO entry written whatever the logger's level: a line that marks an
  // ordinary event every log file should show (a start), without the alarm
  // of an error level.
  void milestone(const LogStream& msg, int32_t line, const char* file);

  bool isTraceEnabled() const;
  bool isDebugEnabled() const;
  bool isInfoEnabled() const;
  bool isWarnEnabled() const;
  bool isErrorEnabled() const;
  bool isFatalEnabled() const;

  void lock() { lock_.lock(); }
  void unlock() { lock_.unlock(); }
  std::recursive_mutex* criticalSection() { return &lock_; }

 private:
  void write(int level, const LogStream& msg, int32_t line, const char* file, bool always = false);
  bool levelWithin(int upper) const;

  int32_t line_ = 0;
  std::string file_;
  LogStream stream_;
  log4cplus::Logger logger_;
  std::recursive_mutex lock_;
};

// Holds a writer's lock for a scope; a null pointer holds nothing.
class CsGuard {
 public:
  explicit CsGuard(std::recursive_mutex* cs) : cs_(cs) { if (cs_) cs_->lock(); }
  ~CsGuard() { if (cs_) cs_->unlock(); }
  CsGuard(const CsGuard&) = delete;
  CsGuard& operator=(const CsGuard&) = delete;

 private:
  std::recursive_mutex* cs_;
};

// Debugger output: sent only when `on` is true and the text is not empty.
void outputDebugText(bool on, const std::string& utf8);
void outputDebugText(bool on, const std::wstring& text);

// Writes an error entry through a writer with this source file and line:
//   LOG_ERROR(g_util_log, "text " << value);
#define LOG_ERROR(writer, expr)                 \
  do {                                          \
    LogStream orva_log_stream_;                 \
    orva_log_stream_ << expr;                   \
    (writer).error(orva_log_stream_, __LINE__, __FILE__); \
  } while (0)

// Writes a debug entry, building the message only when the writer's level
// lets debug entries through:
//   LOG_DEBUG(g_util_log, "text " << value);
#define LOG_DEBUG(writer, expr)                              \
  do {                                                       \
    if ((writer).isDebugEnabled()) {                         \
      LogStream orva_log_stream_;                            \
      orva_log_stream_ << expr;                              \
      (writer).debug(orva_log_stream_, __LINE__, __FILE__);  \
    }                                                        \
  } while (0)
