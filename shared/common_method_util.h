#pragma once
// Machine helpers shared by the modules (opening a web address, disk space
// and drive type, the device identifier, the time stamp of notifications,
// the processor identification, the session's proxy) and LockedFile, a file
// stream that several threads may share. Failures are logged through the
// module's "utilmethod" writer.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

class CommonMethodUtil {
 public:
  // Opens an http, https or local file URL with the desktop's handler (an
  // argument vector, never a shell). Anything else is refused and logged.
  static bool openWithShell(const std::string& url);
  // Free, used and total bytes of the file system holding the path; all 0
  // and false when it cannot be queried (an empty path included).
  static bool getDiskFreeSpace(const std::string& path, int64_t& freeBytes, int64_t& usedBytes,
                               int64_t& totalBytes);
  // 0 unknown (an empty path), 1 no such place, 3 fixed, 4 remote.
  static int getDriveType(const std::string& path);
  // getVolumeSerial followed by getMacAddress (normally 20 characters).
  static std::string getDeviceId();
  // 8 upper-case hex digits, the serial's bytes least significant first.
  static std::string getVolumeSerial();
  // The primary network interface's hardware address, "%02X" a byte; empty when none.
  static std::string getMacAddress();
  // Local time as "%04d-%02d-%-2d %02d:%02d:%02d": the day is left-aligned in
  // a field of two ("2013-03-5  09:03:07").
  static std::string getCurrentTimeString();
  static std::string formatTimeString(const std::tm& local);
  // Processor vendor followed by its brand text.
  static std::string getCpuId();
  // The session's proxy ("host" or "host:port"); out empty and false when none.
  static bool getSystemProxy(std::string& out);
};

// A file stream behind a plain mutex. Every operation but isOpenUnlocked
// holds the lock for its whole run, so a seek and the read or write after it
// are never separated by another thread's call.
class LockedFile {
 public:
  LockedFile() = default;
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // 0 opened (or already open: nothing changes), 1 the open failed (the
  // path stays recorded). Mode as for fopen ("rb", "r+b", ...).
  int open(const std::wstring& path, const std::wstring& mode);
  void close();
  bool isOpen();
  bool isOpenUnlocked() const { return handle_ != nullptr; }
  std::wstring getPath();

  // Offset -1 is the current position; another negative offset gives 0.
  // -1 closed, -2 no buffer, 0 for a size below 1, -3 a failed seek;
  // otherwise the count read (one read) or written (until done or stuck).
  int readAt(void* buffer, int64_t offset, int size);
  int writeAt(const void* buffer, int64_t offset, int size);

 private:
  // -3 on a failed seek, 0 when the offset is refused, 1 when positioned.
  int seekTo(int64_t offset);

  std::mutex lock_;
  std::FILE* handle_ = nullptr;
  std::wstring path_;
};
