/*
 * Defines the library-wide state that transfer_globals.h declares, and the one-time set-up that
 * initialises libcurl and binds the parameter store from the dynamically loaded settings library.
 * initTransferLibrary builds a function-local LibraryLifetime. Its constructor runs
 * curl_global_init and then loadParamManager, and its destructor runs curl_global_cleanup and then
 * releaseParamManager. loadParamManager and releaseParamManager share bindingLock and the
 * settingsModule pointer, so the module is opened once and stays open while a store is bound.
 * noteConnectOutcome turns each perform result into the serverUnreachable flag.
 */
#include "transfer/transfer_globals.h"

#include "platform/dynamic_library.h"
#include "platform/paths.h"
#include "shared/log_writer.h"

std::atomic<IParamManager*> paramManager{nullptr};
std::atomic<bool> networkStopFlag{false};
std::atomic<bool> abortFlag{false};
std::atomic<bool> traceSwitch{false};
std::atomic<uint64_t> notLoggedInReplies{0};
std::atomic<bool> serverUnreachable{false};

LockedValue<std::vector<std::string>> LoginCookies;
LockedValue<std::string> CookieFilePath;
CookieListHolder CurlCookieList;
LockedValue<std::string> ApiBaseUrl;
LastErrorHolder LastErrorInfo;
LockedValue<std::string> editionWord{std::string("orva")};

namespace {

// The loaded settings library. Deliberately never destroyed by a static
// destructor: releaseParamManager unloads it at the library's clean-up.
platform::DynamicLibrary* settingsModule = nullptr;
// Serialises binding and release, so that one thread cannot unload the module while another
// resolves a function from it.
std::mutex bindingLock;

// Library set-up and clean-up (what the Windows build did at process attach
// and detach). Built by the first initTransferLibrary call, destroyed when
// the library is unloaded or the process ends.
struct LibraryLifetime {
  LibraryLifetime() {
    curl_global_init(CURL_GLOBAL_ALL);
    loadParamManager();
  }
  ~LibraryLifetime() {
    curl_global_cleanup();
    releaseParamManager();
  }
};

}  // namespace

LogWriter& transferLog() {
  static LogWriter writer("FileLoad");
  return writer;
}

// C++ constructs a function-local static once and thread-safely, so concurrent first calls
// initialise libcurl only once; its destructor runs at static destruction.
void initTransferLibrary() { static LibraryLifetime lifetime; }

void noteConnectOutcome(CURL* handle, int curlResult) {
  switch (curlResult) {
    case CURLE_OK:
      serverUnreachable = false;
      break;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      serverUnreachable = true;
      break;
    case CURLE_OPERATION_TIMEDOUT: {
      // Only a time-out before the connection stood: a slow answer is no outage.
      curl_off_t connected = 0;
      // CURLINFO_CONNECT_TIME_T is 0 when the connection never completed, so only then does a
      // time-out count as unreachable; a failed getinfo leaves the flag as it was.
      if (handle && curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected == 0)
        serverUnreachable = true;
      break;
    }
    default:
      break;
  }
}

CookieListHolder::~CookieListHolder() { curl_slist_free_all(list_); }

void CookieListHolder::replace(curl_slist* list) {
  // The old list is freed after the lock is released, so the lock covers only the pointer swap.
  curl_slist* old = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    old = list_;
    list_ = list;
  }
  curl_slist_free_all(old);
}

bool CookieListHolder::empty() const {
  std::lock_guard<std::mutex> hold(lock_);
  return list_ == nullptr;
}

std::vector<std::string> CookieListHolder::lines() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> out;
  for (const curl_slist* p = list_; p; p = p->next) out.emplace_back(p->data ? p->data : "");
  return out;
}

bool loadParamManager() {
  std::lock_guard<std::mutex> hold(bindingLock);
  if (paramManager.load()) return true;
  if (!settingsModule) {
    auto* module = new platform::DynamicLibrary();
    if (!module->open("OV_SysConfig.dll")) {
      const std::string path =
          platform::programDir() + "/" + platform::DynamicLibrary::fileNameFor("OV_SysConfig.dll");
      LOG_ERROR(transferLog(), "加载dll出错，dll:" << path);
      delete module;
      return false;
    }
    settingsModule = module;
  }
  auto create = settingsModule->function<CreateIParamManagerFn>("createIParamManager");
  if (!create) return false;
  paramManager = create();
  return paramManager.load() != nullptr;
}

void releaseParamManager() {
  std::lock_guard<std::mutex> hold(bindingLock);
  if (!paramManager.load()) return;
  if (settingsModule) {
    auto release = settingsModule->function<ReleaseIParamManagerFn>("releaseIParamManager");
    if (release) release();
  }
  paramManager = nullptr;
  delete settingsModule;  // closes the library
  settingsModule = nullptr;
}
