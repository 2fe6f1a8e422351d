#pragma once
// The parameter store of OV_SysConfig: every setting of the client, the
// transfer library and the sync engine, over the global file (orva.conf), the
// per-server file (orva.ini) and the per-user file (<id>.ini).
//
// The virtual operations below are the interface's slots, in slot order; do
// not reorder, insert or remove any. There is no virtual destructor: the
// object belongs to the library and is destroyed by releaseIParamManager.
// Every string the library filled or returned is handed back through
// freeString / freeWString. Narrow texts are UTF-8 unless a slot says
// otherwise.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

// The numbered transfer and network parameters. Ids 7 to 12 live in the global
// file, the others in the per-user file. Any 32-bit value may be passed; ids
// outside 1..15 are refused by the store.
enum ParamId : int32_t {
  PARAM_MAX_TRANS_COUNT = 1,        // 1..20, default 5
  PARAM_MAX_TRANS_BLOCK_NUM = 2,    // 1..20, default 5
  PARAM_MAX_TRANS_RETRY_NUM = 3,    // 1..10, default 10
  PARAM_LIMIT_SPEED = 4,            // 0 or 1, default 1
  PARAM_MAX_UPLOAD_SPEED = 5,       // KiB/s, 5 and above, default 102400
  PARAM_MAX_DOWNLOAD_SPEED = 6,     // KiB/s, 5 and above, default 102400
  PARAM_HTTPS = 7,                  // 0 or 1, default 0
  PARAM_PROXY_TYPE = 8,             // -1 none, 0 HTTP, 1 SOCKS4, 2 SOCKS5, 3 system
  PARAM_PROXY = 9,                  // text: host[:port]
  PARAM_PROXYUSERPWD = 10,          // text: user:password
  PARAM_PROXYAUTH = 11,             // 0..9, default 0
  PARAM_POWERON_AUTOSTART = 12,     // 0 or 1, default 1
  PARAM_DRIVE_MAP = 13,             // 0 or 1, default 1
  PARAM_IF_SMALL_BLOCK_SIZE = 14,   // int64, default 1048576
  PARAM_IF_BIG_BLOCK_SIZE = 15,     // int64, default 2147483648
};

class IParamManager {
 public:
  // slot 0: releases a narrow string the library filled; returns 0.
  virtual int freeString(std::string& text) = 0;
  // slot 1: releases a wide string the library filled.
  virtual void freeWString(std::wstring& text) = 0;
  // slot 2: sets the user id (> 0 counts as set) and locates/loads the user's file.
  virtual bool setUserId(int64_t id) = 0;
  // slot 3: empties the three paths and the loaded files (id and edition stay).
  virtual void reset() = 0;
  // slot 4
  virtual int64_t getUserId() = 0;
  // slot 5: C-style variadic. The value after the id is an int32_t for every id
  // except 9 and 10 (const char*, zero-terminated) and 14 and 15 (int64_t).
  // Prefer the typed forms setParamInt / setParamText below, which always pass
  // the type the store reads.
  virtual bool setParam(ParamId id, ...) = 0;
  // slot 6
  virtual void getParamString(ParamId id, std::string& out) = 0;
  // slot 7
  virtual std::string getParamString(ParamId id) = 0;
  // slot 8: -1 for ids 9, 10 and unknown ids.
  virtual int64_t getParamInt(ParamId id) = 0;
  // slot 9
  virtual bool setSyncDir(const std::string& dir) = 0;
  // slot 10: always true.
  virtual bool getSyncDir(std::string& out) = 0;
  // slot 11
  virtual std::string getSyncDir() = 0;
  // slot 12
  virtual void setTempDir(const std::string& dir) = 0;
  // slot 13: 0 when a stored value was read, 1 when the default was given.
  virtual int getTempDir(std::string& out) = 0;
  // slot 14
  virtual bool setAutoSync(bool on) = 0;
  // slot 15
  virtual bool getAutoSync() = 0;
  // slot 16: unused; returns false.
  virtual bool reserved16() = 0;
  // slot 17: the same unused operation as slot 16; returns false.
  virtual bool reserved16(int unused) = 0;
  // slot 18
  virtual bool setMaxScanFileSize(int size) = 0;
  // slot 19
  virtual int getMaxScanFileSize() = 0;
  // slot 20
  virtual bool setCompBigSize(int size) = 0;
  // slot 21
  virtual int getCompBigSize() = 0;
  // slot 22: kind 0 own files, kind 1 shares and groups; milliseconds, -1 for another kind.
  virtual int getScanInterval(int kind) = 0;
  // slot 23
  virtual bool setServerIpPort(const std::string& ip, const std::string& port) = 0;
  // slot 24
  virtual std::string getServerIp() = 0;
  // slot 25
  virtual std::string getServerPort() = 0;
  // slot 26
  virtual bool setLanguage(const std::string& language) = 0;
  // slot 27
  virtual std::string getLanguage() = 0;
  // slot 28
  virtual bool setLastUser(const std::string& name) = 0;
  // slot 29
  virtual void getLastUser(std::string& out) = 0;
  // slot 30: only "0" and "1" are accepted.
  virtual bool setAutoLogin(const std::string& value) = 0;
  // slot 31
  virtual std::string getAutoLogin() = 0;
  // slot 32
  virtual bool setUserPwdDomain(const std::string& user, const std::string& password,
                                const std::string& domain) = 0;
  // slot 33
  virtual void getUserPassword(const std::string& user, std::string& out) = 0;
  // slot 34
  virtual bool getUserDomain(const std::string& user, std::string& out) = 0;
  // slot 35
  virtual void getServerIniPath(std::string& out) = 0;
  // slot 36
  virtual std::string getServerIniPath() = 0;
  // slot 37
  virtual void getServerIniPathW(std::wstring& out) = 0;
  // slot 38
  virtual std::wstring getServerIniPathW() = 0;
  // slot 39
  virtual void getUserIniPath(std::string& out) = 0;
  // slot 40
  virtual std::string getUserIniPath() = 0;
  // slot 41
  virtual void getUserIniPathW(std::wstring& out) = 0;
  // slot 42
  virtual std::wstring getUserIniPathW() = 0;
  // slot 43
  virtual void getServerDir(std::string& out) = 0;
  // slot 44
  virtual std::string getServerDir() = 0;
  // slot 45
  virtual void getServerDirW(std::wstring& out) = 0;
  // slot 46
  virtual std::wstring getServerDirW() = 0;
  // slot 47
  virtual void getUserDir(std::string& out) = 0;
  // slot 48
  virtual void getUserDirW(std::wstring& out) = 0;
  // slot 49: "ovview" (any case) selects the viewer edition, anything else "orva".
  virtual bool setEdition(const std::string& edition) = 0;
  // slot 50
  virtual void setLastSyncTime(const std::string& time) = 0;
  // slot 51
  virtual void getLastSyncTime(std::string& out) = 0;
  // slot 52
  virtual bool setServerValue(const std::string& section, const std::string& key,
                              const std::string& value) = 0;
  // slot 53: false (out = default) when the value is missing or empty.
  virtual bool getServerValue(const std::string& section, const std::string& key,
                              const std::string& def, std::string& out) = 0;
  // slot 54
  virtual bool setUserValue(const std::string& section, const std::string& key,
                            const std::string& value) = 0;
  // slot 55
  virtual bool getUserValue(const std::string& section, const std::string& key,
                            const std::string& def, std::string& out) = 0;
  // slot 56
  virtual bool getLastDbPath(std::string& out) = 0;
  // slot 57
  virtual bool getLastDbPathW(std::wstring& out) = 0;
  // slot 58
  virtual bool setServerIp(const std::string& ip) = 0;
  // slot 59
  virtual bool setServerPort(const std::string& port) = 0;
  // slot 60
  virtual std::string queryUserDomain(const std::string& user) = 0;

  // Typed forms of setParam (not slots; inline, so they cost the library
  // nothing). setParamInt passes an int64_t for ids 14 and 15 and an int32_t
  // (saturated to its range) for the other numeric ids; it refuses the text
  // ids 9 and 10. setParamText passes a text for ids 9 and 10 and refuses
  // every other id.
  bool setParamInt(ParamId id, int64_t value) {
    if (id == PARAM_PROXY || id == PARAM_PROXYUSERPWD) return false;
    if (id == PARAM_IF_SMALL_BLOCK_SIZE || id == PARAM_IF_BIG_BLOCK_SIZE) {
      return setParam(id, static_cast<int64_t>(value));
    }
    if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) value = std::numeric_limits<int32_t>::min();
    return setParam(id, static_cast<int32_t>(value));
  }
  bool setParamText(ParamId id, const char* text) {
    if (id != PARAM_PROXY && id != PARAM_PROXYUSERPWD) return false;
    return setParam(id, text);
  }
  bool setParamText(ParamId id, const std::string& text) { return setParamText(id, text.c_str()); }

 protected:
  // Not deletable through the interface: the library owns the object.
  ~IParamManager() = default;
};

// Exports of libOV_SysConfig.so, resolved by name.
extern "C" {
typedef IParamManager* (*CreateIParamManagerFn)();
typedef void (*ReleaseIParamManagerFn)();
}
