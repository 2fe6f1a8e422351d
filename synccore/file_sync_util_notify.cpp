// FileSyncUtil: the engine's notices to the client and the size limit of
// the files it transfers.
#include <mutex>

#include <json/json.h>

#include "shared/file_folder_util.h"
#include "shared/ini_handler.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"

namespace {

// The limit used when the settings file cannot be loaded or its value cannot be used. It is the
// same number as the text default in loadMaxFileSize, so a missing key and a missing file give one
// limit.
constexpr int64_t kDefaultMaxFileSize = 102400000000LL;
// A configured limit below this many bytes counts as unusable, and loadMaxFileSize falls back to
// the default.
constexpr int64_t kSmallestMaxFileSize = 10240;

// A whole decimal number (an optional sign, then digits only) that fits 64 bits.
bool parseWholeNumber(const std::string& text, int64_t& out) {
  if (text.empty()) return false;
  size_t pos = 0;
  const bool negative = text[0] == '-';
  if (text[0] == '-' || text[0] == '+') pos = 1;
  if (pos == text.size()) return false;
  uint64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return false;
    // This is checked before multiplying: any value at or below (UINT64_MAX - 9) / 10 still fits
    // after value * 10 + 9. A later check refuses anything above INT64_MAX, whatever its sign.
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > static_cast<uint64_t>(INT64_MAX)) return false;
  out = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  return true;
}

// Guards the callback and its context as one pair.
std::mutex& notifyTargetLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void FileSyncUtil::setNotifyTarget(EngineNotifyCallback callback, intptr_t context) {
  // The callback and its context change together, so a sender never pairs a new callback with the
  // old context.
  std::lock_guard<std::mutex> hold(notifyTargetLock());
  m_s_notify_callback = callback;
  m_s_notify_context = context;
}

void FileSyncUtil::sendNotification(const StringMap& fields) {
  EngineNotifyCallback callback = nullptr;
  intptr_t context = 0;
  {
    // Both values are copied under the lock and the callback runs after the lock is released. A
    // callback that calls setNotifyTarget therefore does not block on this mutex.
    std::lock_guard<std::mutex> hold(notifyTargetLock());
    callback = m_s_notify_callback;
    context = m_s_notify_context;
  }
  if (callback == nullptr) return;
  Json::Value notice;
  for (const auto& kv : fields) notice[kv.first] = kv.second;
  const std::string text = file_sync_detail::compactJson(notice);
  if (!text.empty()) callback(text, context);
}

int64_t FileSyncUtil::loadMaxFileSize() {
  IniHandler ini;
  if (!ini.loadFile(FileFolderUtil::getModuleDir() + L"/orva.ini")) return kDefaultMaxFileSize;
  std::string text;
  const std::string def = "102400000000";
  // A missing key or an empty value falls back to the default text, which then parses to the
  // default limit.
  if (!ini.getValue("ignore", "size", def, text) || text.empty()) text = def;
  int64_t size = 0;
  if (!parseWholeNumber(text, size)) return kDefaultMaxFileSize;
  // For example, "5000" parses but is below 10240, so the default is returned. A non-number such
  // as "5k" is also refused.
  return size < kSmallestMaxFileSize ? kDefaultMaxFileSize : size;
}
