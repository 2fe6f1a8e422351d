// The numbered parameters: where each lives, and the rules every write and
// every read applies to its value.
#include <cstdarg>

#include "imp_param_manager.h"
#include "param_text.h"
#include "shared/common_method_util.h"
#include "shared/crypt_util.h"
#include "shared/string_util.h"

namespace {

// Ids 7 to 12 are kept under this section of the global file; every other numbered id goes under
// kUserSection in the user file.
const char* const kGlobalSection = "SYS_PARAMS";
const char* const kUserSection = "LIBCURL_PARAMS";

// Keys by id; index 0 is unused.
const char* const kKeys[] = {
    "",
    "MAX_TRANS_COUNT",
    "MAX_TRANS_BLOCK_NUM",
    "MAX_TRANS_RETRY_NUM",
    "LIMIT_SPEED",
    "MAX_UPLOAD_SPEED",
    "MAX_DOWNLOAD_SPEED",
    "HTTPS",
    "PROXY_TYPE",
    "PROXY",
    "PROXYUSERPWD",
    "PROXYAUTH",
    "POWERON_AUTOSTART",
    "DRIVE_MAP",
    "IF_SMALL_BLOCK_SIZE",
    "IF_BIG_BLOCK_SIZE",
};

// Defaults by id, as read when nothing is stored.
const int64_t kDefaults[] = {0, 5, 5, 10, 1, 102400, 102400, 0, -1, 0, 0, 0, 1, 1, 1048576, 2147483648LL};

// Valid ids are 1 to 15, which are also the indices of kKeys and kDefaults; other ids are refused
// by the setters and read as empty text or -1.
bool knownId(int32_t id) { return id >= 1 && id <= 15; }
// Decides which file an id is stored in and which name the failure log line shows.
bool inGlobalFile(int32_t id) { return id >= 7 && id <= 12; }
// Only these two ids take text: setParam reads a const char* for them, and getParamInt refuses
// them.
bool isTextId(int32_t id) { return id == PARAM_PROXY || id == PARAM_PROXYUSERPWD; }
// Only these two are read and written as 64-bit numbers; every other numeric id is passed to
// setParam as int32_t and parsed as a 32-bit number.
bool is64BitId(int32_t id) { return id == PARAM_IF_SMALL_BLOCK_SIZE || id == PARAM_IF_BIG_BLOCK_SIZE; }

// The value a write stores.
int64_t writeRule(int32_t id, int64_t v) {
  // Out-of-range values are clamped or replaced, never refused: id 1 given 25 stores 20 and given
  // 0 stores 1, id 2 given 0 stores 5, and id 3 given 11 stores 10.
  switch (id) {
    case 1: return v < 1 ? 1 : (v > 20 ? 20 : v);
    case 2: return v < 1 ? 5 : (v > 20 ? 20 : v);
    case 3: return (v < 1 || v > 10) ? 10 : v;
    case 4:
    case 13: return (v == 0 || v == 1) ? v : 1;
    case 5:
    case 6:
      if (v == -1) return static_cast<int32_t>(0x8FFFFFFFu);  // stored as -1879048193
      // Ids 5 and 6 turn 0 to 4 into 102400; any other value, including negatives other than -1,
      // is stored unchanged.
      return (v >= 0 && v <= 4) ? 102400 : v;
    case 7: return (v == 0 || v == 1) ? v : 0;
    // Id 8 keeps -1 to 3 and stores -1 for anything else; 3 is the value that makes both proxy ids
    // follow the system proxy.
    case 8: return (v < -1 || v > 3) ? -1 : v;
    // Id 11 is clamped asymmetrically: below 0 stores 0, while above 9 stores 1.
    case 11: return v < 0 ? 0 : (v > 9 ? 1 : v);
    case 12: return (v == 0 || v == 1) ? v : 1;
    case 14: return v < 0 ? 1048576 : v;
    case 15: return v < 0 ? 2147483648LL : v;
    default: return v;
  }
}

// True when a stored value passes the text read rule; otherwise *fallback is the text given instead.
bool textReadPasses(int32_t id, int64_t v, const char** fallback) {
  // A passing value is never changed; a failing one is replaced by a fixed fallback text, so id 1
  // stored as 30 reads as "5".
  switch (id) {
    case 1:
    case 2: *fallback = "5"; return v > 0 && v <= 20;
    case 3: *fallback = "3"; return v > 0 && v <= 10;
    case 4:
    case 13: *fallback = "1"; return v == 0 || v == 1;
    case 5:
    case 6: *fallback = "102400"; return v >= 5;
    case 7: *fallback = "0"; return v == 0 || v == 1;
    case 8: *fallback = "-1"; return v >= -1 && v <= 3;
    case 11: *fallback = "0"; return v >= 0 && v <= 9;
    case 12: *fallback = "1"; return v == 0 || v == 1;
    case 14: *fallback = "1048576"; return v >= 0;
    case 15: *fallback = "2147483648"; return v >= 0;
    default: *fallback = ""; return true;
  }
}

// The numeric read differs from the text read in places: id 3 stored as 0 reads 0 here but "3" as
// text, and id 8 stored as 7 reads 0 here but "-1" as text.
int64_t intReadRule(int32_t id, int64_t v) {
  switch (id) {
    case 1:
    case 2: return (v < 1 || v > 20) ? 5 : v;
    case 3: return (v >= 0 && v <= 10) ? v : 3;
    case 4:
    case 13: return (v == 0 || v == 1) ? v : 1;
    case 5:
    case 6: return v < 5 ? 102400 : v;
    case 7: return (v == 0 || v == 1) ? v : 0;
    case 8: return (v >= -1 && v <= 3) ? v : 0;
    case 11: return (v >= 0 && v <= 9) ? v : 0;
    case 12: return (v == 0 || v == 1) ? v : 1;
    case 14: return v < 0 ? 1048576 : v;
    case 15: return v < 0 ? 2147483648LL : v;
    default: return -1;
  }
}

// The stored text as a number of the id's width; false when it is none.
bool storedNumber(int32_t id, const std::string& text, int64_t& out) {
  // The parse width follows the id, so the two block sizes may hold values beyond the 32-bit
  // range.
  if (is64BitId(id)) return paramtext::parseInt64(text, out);
  int32_t v = 0;
  if (!paramtext::parseInt32(text, v)) return false;
  out = v;
  return true;
}

}  // namespace

// The variadic argument must be a const char* for the proxy ids, an int64_t for the two block
// sizes and an int32_t for every other id; reading a different type than was passed is undefined
// behavior.
bool ImpParamManager::setParam(ParamId id, ...) {
  va_list args;
  va_start(args, id);
  bool ok = false;
  if (isTextId(id)) {
    const char* text = va_arg(args, const char*);
    ok = storeParamText(id, text);
  } else if (is64BitId(id)) {
    const int64_t value = va_arg(args, int64_t);
    ok = storeParamNumber(id, value);
  } else if (knownId(id)) {
    const int32_t value = va_arg(args, int32_t);
    ok = storeParamNumber(id, value);
  } else {
    // An unknown id logs a failure with an empty value and returns false without reading any
    // argument.
    logParamFailure(id, std::string());
  }
  va_end(args);
  return ok;
}

void ImpParamManager::logParamFailure(ParamId id, const std::string& valueText) {
  if (inGlobalFile(id)) {
    LOG_ERROR(systemLog(), "setConfParamValue(" << static_cast<int>(id) << "," << valueText << ") = false");
  } else {
    LOG_ERROR(systemLog(), "setParamValue(" << static_cast<int>(id) << "," << valueText << ") = false");
  }
}

bool ImpParamManager::storeParamNumber(ParamId id, int64_t value) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Text ids are refused here as well, so a number is never written under a proxy key.
  if (!knownId(id) || isTextId(id)) {
    logParamFailure(id, std::string());
    return false;
  }
  // The value passes through writeRule before it becomes text, so the file only receives the
  // adjusted value.
  const std::string text = StringUtil::int64ToString(writeRule(id, value));
  if (inGlobalFile(id)) {
    // The global file has its own lock while it is set and saved; the user file is written under
    // lock_ alone.
    std::lock_guard<LockedIni> f(globalIni_);
    if (!globalIni_.setValue(kGlobalSection, kKeys[id], text)) {
      logParamFailure(id, text);
      return false;
    }
    // The result is that of saving the whole file, so a value that was set but not saved still
    // reports false.
    return saveGlobal();
  }
  if (!userIni_.setValue(kUserSection, kKeys[id], text)) {
    logParamFailure(id, text);
    return false;
  }
  return saveUser();
}

int32_t ImpParamManager::proxyType() {
  int32_t type = -1;
  // A missing key reads as "-1", and text that does not parse also yields -1.
  if (!paramtext::parseInt32(readGlobal(kGlobalSection, "PROXY_TYPE", "-1"), type)) return -1;
  return type;
}

bool ImpParamManager::storeParamText(ParamId id, const char* text) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Both locks are held for either proxy id, since each one reads PROXY_TYPE and writes the global
  // file.
  std::lock_guard<LockedIni> f(globalIni_);
  if (id == PARAM_PROXY) {
    std::string value;
    // Under proxy type 3 the given text is ignored and the system proxy is stored instead; if the
    // system proxy cannot be read, the write fails.
    if (proxyType() == 3) {
      if (!CommonMethodUtil::getSystemProxy(value)) {
        logParamFailure(id, std::string());
        return false;
      }
    } else if (!text) {
      logParamFailure(id, std::string());
      return false;
    } else {
      value = text;
    }
    if (!globalIni_.setValue(kGlobalSection, kKeys[id], value)) {
      logParamFailure(id, value);
      return false;
    }
    return saveGlobal();
  }
  if (id == PARAM_PROXYUSERPWD) {
    if (!text) {
      logParamFailure(id, std::string());
      return false;
    }
    std::string value = text;
    // Credentials without a colon get one appended, so "bob" is stored as "bob:"; empty text stays
    // empty.
    if (!value.empty() && value.find(':') == std::string::npos) value += ':';
    // The credentials are kept enciphered, as the login passwords are; the
    // failure line never shows them.
    if (!globalIni_.setEncryptedValue(kGlobalSection, kKeys[id], value)) {
      logParamFailure(id, std::string());
      return false;
    }
    // Under proxy type 3 the enciphered value just written is overwritten with empty text, and the
    // result of that setValue is not checked.
    if (proxyType() == 3) globalIni_.setValue(kGlobalSection, kKeys[id], std::string());
    return saveGlobal();
  }
  logParamFailure(id, std::string());
  return false;
}

std::string ImpParamManager::readProxyUserPwd() {
  const std::string stored = readGlobal(kGlobalSection, kKeys[PARAM_PROXYUSERPWD], std::string());
  // Older files hold the credentials in clear; those always contain ':' and
  // so are never taken for hex or for a sealed value.
  if (!paramtext::isHexText(stored) && !CryptUtil::isSealedValue(stored)) return stored;
  std::string clear;
  // A hex or sealed value is deciphered into clear, which starts empty and is returned as it is
  // left.
  globalIni_.getDecryptedValue(kGlobalSection, kKeys[PARAM_PROXYUSERPWD], std::string(), clear);
  return clear;
}

void ImpParamManager::getParamString(ParamId id, std::string& out) { out = getParamString(id); }

std::string ImpParamManager::getParamString(ParamId id) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!knownId(id)) return std::string();
  if (id == PARAM_PROXY) {
    if (proxyType() == 3) {
      std::string proxy;
      CommonMethodUtil::getSystemProxy(proxy);
      return proxy;
    }
    return readGlobal(kGlobalSection, kKeys[id], std::string());
  }
  // Under proxy type 3 no credentials are returned; otherwise they come from readProxyUserPwd,
  // deciphered when needed.
  if (id == PARAM_PROXYUSERPWD) return proxyType() == 3 ? std::string() : readProxyUserPwd();

  // For numeric ids, a missing key or unparsable text gives the default text, a value that fails
  // the read rule gives that rule's fallback, and a passing value gives the stored text itself.
  const std::string def = StringUtil::int64ToString(kDefaults[id]);
  const std::string stored = inGlobalFile(id) ? readGlobal(kGlobalSection, kKeys[id], def)
                                              : readUser(kUserSection, kKeys[id], def);
  int64_t v = 0;
  if (!storedNumber(id, stored, v)) return def;
  const char* fallback = "";
  return textReadPasses(id, v, &fallback) ? stored : std::string(fallback);
}

int64_t ImpParamManager::getParamInt(ParamId id) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!knownId(id) || isTextId(id)) return -1;
  const std::string def = StringUtil::int64ToString(kDefaults[id]);
  const std::string stored = inGlobalFile(id) ? readGlobal(kGlobalSection, kKeys[id], def)
                                              : readUser(kUserSection, kKeys[id], def);
  int64_t v = 0;
  // Unparsable text gives the default number; a parsed value goes through intReadRule, so id 1
  // stored as 30 gives 5.
  if (!storedNumber(id, stored, v)) return kDefaults[id];
  return intReadRule(id, v);
}

// Kind 0 sets P_SCAN_INTERVAL and kind 1 sets S_SCAN_INTERVAL, both in the SCAN_PARAMS section of
// the user file; any other kind returns false without writing.
bool ImpParamManager::setScanInterval(int kind, int milliseconds) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const char* key = nullptr;
  int value = milliseconds;
  if (kind == 0) {
    key = "P_SCAN_INTERVAL";
    // Values outside 1000 to 3600000 ms are replaced rather than refused: 500 stores 5000 here and
    // 30000 for kind 1.
    if (value < 1000 || value > 3600000) value = 5000;
  } else if (kind == 1) {
    key = "S_SCAN_INTERVAL";
    if (value < 1000 || value > 3600000) value = 30000;
  } else {
    return false;
  }
  if (!userIni_.setValue("SCAN_PARAMS", key, StringUtil::int64ToString(value))) {
    if (kind == 0) {
      LOG_ERROR(systemLog(), "设置P_SCAN_INTERVAL参数出错，参数值为:" << value);
    } else {
      LOG_ERROR(systemLog(), "设置S_SCAN_INTERVAL参数出错，参数值为:" << value);
    }
    return false;
  }
  // The value is first written into the loaded file; saving can still fail, and that failure logs
  // the path and the file's last error.
  if (!saveUser()) {
    LOG_ERROR(systemLog(), "调用setScanInterval时，保存" << userIniPath_ << "出错，错误码:" << userIni_.getLastError());
    return false;
  }
  return true;
}
