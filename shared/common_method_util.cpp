/*
 * Wraps platform queries into the helpers declared in the header and implements LockedFile. Failed
 * queries are logged and give zero or empty values. The device identifier joins two hex strings,
 * both made by the local hexBytes helper. LockedFile keeps one FILE handle and its path behind a
 * mutex. readAt and writeAt take the lock, check the handle, then position the stream through
 * seekTo and transfer bytes, so seekTo must only run while the lock is already held.
 */
#include "shared/common_method_util.h"

#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/beneath.h"
#include "platform/machine.h"
#include "platform/text.h"
#include "shared/cpuid.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"

namespace {

// Two upper-case hex digits per byte, high nibble first; a count of 0 gives an empty string.
std::string hexBytes(const unsigned char* bytes, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace

bool CommonMethodUtil::openWithShell(const std::string& url) {
  const int rc = platform::openUrl(url);
  if (rc == 0) return true;
  LOG_ERROR(g_util_log, "openWebSit操作失败，url:" << url << "错误码:" << rc);
  return false;
}

bool CommonMethodUtil::getDiskFreeSpace(const std::string& path, int64_t& freeBytes, int64_t& usedBytes,
                                        int64_t& totalBytes) {
  const std::string trimmed = StringUtil::trim(path, " \r\n");
  // The outputs are zeroed before the query, so a failed call leaves all three at 0.
  freeBytes = usedBytes = totalBytes = 0;
  uint64_t total = 0, free = 0;
  int error = 0;
  if (!platform::diskSpace(trimmed, total, free, &error)) {
    LOG_ERROR(g_util_log, "取磁盘空间大小出错，路径名:" << trimmed << "错误码:" << error);
    return false;
  }
  totalBytes = static_cast<int64_t>(total);
  freeBytes = static_cast<int64_t>(free);
  // Used space is derived, not queried: total 100 and free 30 give used 70.
  usedBytes = totalBytes - freeBytes;
  return true;
}

int CommonMethodUtil::getDriveType(const std::string& path) {
  const std::string trimmed = StringUtil::trim(path, " \r\n");
  if (trimmed.empty()) {
    LOG_ERROR(g_util_log, "取驱动器类型出错，驱动器名不能为空，驱动器名:" << trimmed);
    return 0;
  }
  const int type = platform::driveType(trimmed);
  // Only types 0 through 6 are passed on; a value outside that range is logged and reported as 0,
  // the same result as an empty path.
  if (type < 0 || type > 6) {
    LOG_ERROR(g_util_log, "取驱动器类型出错，未知类型，类型:" << type);
    return 0;
  }
  return type;
}

std::string CommonMethodUtil::getDeviceId() { return getVolumeSerial() + getMacAddress(); }

std::string CommonMethodUtil::getVolumeSerial() {
  uint32_t serial = 0;
  if (!platform::rootVolumeSerial(serial)) serial = 0;
  // The serial's bytes go least significant first, so 0x12345678 becomes "78563412".
  const unsigned char bytes[4] = {static_cast<unsigned char>(serial & 0xFF),
                                  static_cast<unsigned char>((serial >> 8) & 0xFF),
                                  static_cast<unsigned char>((serial >> 16) & 0xFF),
                                  static_cast<unsigned char>((serial >> 24) & 0xFF)};
  return hexBytes(bytes, 4);
}

std::string CommonMethodUtil::getMacAddress() {
  const std::vector<unsigned char> mac = platform::primaryHardwareAddress();
  // A six-byte address gives 12 digits; with no address the device identifier is only the eight
  // serial digits.
  return mac.empty() ? std::string() : hexBytes(mac.data(), mac.size());
}

std::string CommonMethodUtil::formatTimeString(const std::tm& local) {
  char buf[64];
  // The "%-2d" day is left-aligned and padded with a trailing space, not a leading zero, so day 5
  // prints as "5 ".
  std::snprintf(buf, sizeof(buf), "%04d-%02d-%-2d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

std::string CommonMethodUtil::getCurrentTimeString() {
  const std::time_t now = std::time(nullptr);
  std::tm local;
  // Zeroing first keeps every field defined even if localtime_r leaves the struct untouched.
  std::memset(&local, 0, sizeof(local));
  localtime_r(&now, &local);
  return formatTimeString(local);
}

std::string CommonMethodUtil::getCpuId() {
  CPUID id;
  return id.getVendor() + id.getBrand();
}

bool CommonMethodUtil::getSystemProxy(std::string& out) {
  // out is emptied first so it holds nothing stale when no proxy is found.
  out.clear();
  return platform::systemProxy(out);
}

// ---- LockedFile ----

LockedFile::~LockedFile() { close(); }

int LockedFile::open(const std::wstring& path, const std::wstring& mode) {
  std::lock_guard<std::mutex> g(lock_);
  // An already open file is kept as is: neither the path nor the mode of this call is applied.
  if (handle_) return 0;
  path_ = path;
  // Below the sync folder no link on the way is followed (platform/beneath.h).
  handle_ = platform::openStream(platform::wideToUtf8(path), platform::wideToUtf8(mode).c_str());
  return handle_ ? 0 : 1;
}

void LockedFile::close() {
  std::lock_guard<std::mutex> g(lock_);
  // Resetting the handle makes a second close, including the destructor's, a no-op.
  if (handle_) std::fclose(handle_);
  handle_ = nullptr;
}

bool LockedFile::isOpen() {
  std::lock_guard<std::mutex> g(lock_);
  return handle_ != nullptr;
}

std::wstring LockedFile::getPath() {
  std::lock_guard<std::mutex> g(lock_);
  return path_;
}

// Called only from readAt and writeAt while they hold lock_; it takes no lock itself.
int LockedFile::seekTo(int64_t offset) {
  if (offset == -1) {
    // Stay where we are; the null seek also allows switching between
    // reading and writing on the stream.
    return ::fseeko(handle_, 0, SEEK_CUR) == 0 ? 1 : -3;
  }
  // Any other negative offset returns 0, which readAt and writeAt hand back as a transfer of 0
  // bytes.
  if (offset < 0) return 0;
  return ::fseeko(handle_, static_cast<off_t>(offset), SEEK_SET) == 0 ? 1 : -3;
}

int LockedFile::readAt(void* buffer, int64_t offset, int size) {
  std::lock_guard<std::mutex> g(lock_);
  if (!handle_) return -1;
  if (!buffer) return -2;
  if (size < 1) return 0;
  const int pos = seekTo(offset);
  // Any result but 1 is returned unchanged: 0 for a refused offset, -3 for a failed seek.
  if (pos != 1) return pos;
  // A single fread: a short count means end of file or an error, and is not retried.
  return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(size), handle_));
}

int LockedFile::writeAt(const void* buffer, int64_t offset, int size) {
  std::lock_guard<std::mutex> g(lock_);
  if (!handle_) return -1;
  if (!buffer) return -2;
  if (size < 1) return 0;
  const int pos = seekTo(offset);
  if (pos != 1) return pos;
  const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
  int written = 0;
  while (written < size) {
    const size_t n = std::fwrite(bytes + written, 1, static_cast<size_t>(size - written), handle_);
    // A zero write means the stream is stuck; the count so far is returned, which may be below
    // size.
    if (n == 0) break;
    written += static_cast<int>(n);
  }
  return written;
}
