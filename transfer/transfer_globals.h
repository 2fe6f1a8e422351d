#pragma once
// The library-wide state of the transfer library: one of each per loaded
// library, shared by the request, download and upload code.
//
// The flags are atomic booleans read and written whole. The texts and lists
// are kept in LockedValue holders: several request threads read them while
// init and login may rewrite them, so each read hands out a copy taken under
// the holder's lock. LastErrorInfo is written by every failing request on any
// thread; read it as a copy (LastErrorInfo.get()).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "include/i_param_manager.h"
#include "shared/error_info.h"

class LogWriter;

// A value guarded by its own lock; get() returns a copy.
template <typename T>
class LockedValue {
 public:
  LockedValue() = default;
  explicit LockedValue(T initial) : value_(std::move(initial)) {}
  LockedValue(const LockedValue&) = delete;
  LockedValue& operator=(const LockedValue&) = delete;

  T get() const {
    std::lock_guard<std::mutex> hold(lock_);
    return value_;
  }
  void set(T value) {
    std::lock_guard<std::mutex> hold(lock_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex lock_;
  T value_{};
};

// The last failure of any request of the library.
class LastErrorHolder : public LockedValue<ErrorInfo> {
 public:
  void set(int32_t code, const std::string& msg) {
    ErrorInfo info;
    info.code = code;
    info.msg = msg;
    LockedValue<ErrorInfo>::set(info);
  }
  using LockedValue<ErrorInfo>::set;
  void clear() { LockedValue<ErrorInfo>::set(ErrorInfo()); }
  int32_t code() const { return get().code; }
  std::string toJson() const { return get().toJson(); }
};

// The cookies libcurl held after the last successful cookie-mode request
// (CURLINFO_COOKIELIST), in libcurl's cookie-file line format. The holder
// owns the libcurl list and frees it when it is replaced or cleared.
class CookieListHolder {
 public:
  CookieListHolder() = default;
  ~CookieListHolder();
  CookieListHolder(const CookieListHolder&) = delete;
  CookieListHolder& operator=(const CookieListHolder&) = delete;

  // Takes ownership of a list from curl_easy_getinfo (may be null).
  void replace(curl_slist* list);
  void clear() { replace(nullptr); }
  bool empty() const;
  // A copy of the lines.
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex lock_;
  curl_slist* list_ = nullptr;
};

// The parameter store of OV_SysConfig; null while none is bound. Take one
// copy of the pointer per use: `IParamManager* pm = paramManager;`.
extern std::atomic<IParamManager*> paramManager;
// Set when the client quits; never cleared while the library is loaded. Ends
// every transfer and transfer loop of the download and upload services.
extern std::atomic<bool> networkStopFlag;
// While set, every running CurlHttpClient request aborts at its next progress
// callback with libcurl code 42. Set and cleared by INetControl::setAbort,
// cleared by login.
extern std::atomic<bool> abortFlag;
// Turns on this library's debugger-output lines (outputDebugText).
extern std::atomic<bool> traceSwitch;
// Replies of the server that said the session is gone (error number 608,
// "not logged in"), over every request of the library. The client compares
// two readings (the export getNotLoggedInCount) to learn that the server no
// longer knows its login, whichever part's request met it.
constexpr int kErrNotLoggedIn = 608;
extern std::atomic<uint64_t> notLoggedInReplies;
inline void noteReplyError(int errorNumber) {
  if (errorNumber == kErrNotLoggedIn) ++notLoggedInReplies;
}
// Whether the server cannot be reached: set by a request that could not
// connect (name or proxy not resolved, connection refused, no connection
// within the connect time-out), cleared by the next request of any part that
// gets an HTTP answer. The client shows itself offline while it is set (the
// export getServerUnreachable).
extern std::atomic<bool> serverUnreachable;
// Notes the outcome of one curl_easy_perform on `handle`.
void noteConnectOutcome(CURL* handle, int curlResult);

// The session cookies of the last login, each name=value, sorted by name.
extern LockedValue<std::vector<std::string>> LoginCookies;
// The libcurl cookie file of cookie-mode requests, $XDG_CONFIG_HOME/orvanta/orva_cookie.txt
// (0600 in a 0700 folder; emptied at logout).
extern LockedValue<std::string> CookieFilePath;
extern CookieListHolder CurlCookieList;
// The server's API address that every endpoint path is appended to.
extern LockedValue<std::string> ApiBaseUrl;
extern LastErrorHolder LastErrorInfo;
// "orva", or "ovview" once the remote browse facade was initialised.
extern LockedValue<std::string> editionWord;

// The library's log object, logger "FileLoad" (file log/FileLoad.log).
LogWriter& transferLog();
#define g_transfer_log (transferLog())

// Library set-up, done once per loaded library at the first creator call
// (never from a static constructor): initialises libcurl globally and binds
// the parameter store. Later calls do nothing. The matching clean-up (libcurl
// clean-up, releaseParamManager) runs when the library is unloaded.
void initTransferLibrary();

// Makes sure paramManager holds the store of OV_SysConfig, loading
// libOV_SysConfig.so from the program folder when needed; true when it does.
bool loadParamManager();
// Gives the store back (releaseIParamManager) and unloads OV_SysConfig. Does
// nothing while no store is bound.
void releaseParamManager();
