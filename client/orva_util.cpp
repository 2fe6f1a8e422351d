// OrvaUtil: the module registry, loading and wiring of the libraries, and
// their release at quit.
#include "client/orva_util.h"

#include <atomic>

#include "client/background_call.h"
#include "client/client_log.h"
#include "include/i_disk_scan.h"
#include "include/i_download.h"
#include "include/i_file_folder_sync.h"
#include "include/i_file_monitor.h"
#include "include/i_ignore.h"
#include "include/i_local_store.h"
#include "include/i_net_control.h"
#include "include/i_net_util.h"
#include "include/i_param_manager.h"
#include "include/i_upload.h"
#include "include/i_user_manager.h"
#include "include/i_version_manager.h"
#include "platform/dynamic_library.h"

// Each registry pointer stays null until loadModules finds its library and creator, and
// unloadModules sets it back to null.
IUserManager* OrvaUtil::userManager = nullptr;
IParamManager* OrvaUtil::paramManager = nullptr;
IVersionManager* OrvaUtil::versionManager = nullptr;
ILocalStore* OrvaUtil::localStore = nullptr;
IFileMonitor* OrvaUtil::monitor = nullptr;
IIgnore* OrvaUtil::ignore = nullptr;
IDiskScan* OrvaUtil::diskScan = nullptr;
IFileFolderSync* OrvaUtil::syncEngine = nullptr;
IDownload* OrvaUtil::download = nullptr;
INetUtil* OrvaUtil::netUtil = nullptr;
INetControl* OrvaUtil::netControl = nullptr;
IUpload* OrvaUtil::upload = nullptr;

namespace {

// The exports as the client calls them.
typedef IUserManager* (*CreateUserManagerProc)();
// Del destroyers receive the address of the registry member itself; ReleaseProc destroyers receive
// no argument.
typedef void (*DelUserManagerProc)(IUserManager**);
typedef IParamManager* (*CreateParamManagerProc)();
typedef void (*ReleaseProc)();
typedef IVersionManager* (*CreateVersionManagerProc)();
typedef void (*DelVersionManagerProc)(IVersionManager**);
typedef ILocalStore* (*CreateDbManagerProc)();
typedef IFileMonitor* (*CreateFileMonitorProc)();
typedef void (*DelFileMonitorProc)(IFileMonitor**);
typedef IIgnore* (*CreateIgnoreProc)(const std::string&);
typedef void (*DelIgnoreProc)(IIgnore**);
typedef IDiskScan* (*CreateDiskScanProc)();
typedef void (*DelDiskScanProc)(IDiskScan**);
typedef IFileFolderSync* (*CreateSyncEngineProc)();
typedef IDownload* (*CreateDownloadProc)();
typedef INetUtil* (*CreateNetUtilProc)();
typedef INetControl* (*CreateNetControlProc)();
typedef IUpload* (*CreateUploadProc)();
typedef uint64_t (*NotLoggedInCountProc)();
typedef int (*ServerUnreachableProc)();

// These are atomic so the two getters can read them while unloadModules clears them; each getter
// copies the pointer once, then tests and calls that copy.
std::atomic<NotLoggedInCountProc> notLoggedInCount{nullptr};
std::atomic<ServerUnreachableProc> serverUnreachableProc{nullptr};

// One handle per library, kept in a function-local static so loadModules and unloadModules share
// them.
struct Libraries {
  platform::DynamicLibrary sysConfig;
  platform::DynamicLibrary localStore;
  platform::DynamicLibrary watch;
  platform::DynamicLibrary syncCore;
  platform::DynamicLibrary transfer;
};

Libraries& libs() {
  // Created on first use and kept until the process ends.
  static Libraries l;
  return l;
}

void loadOnce(platform::DynamicLibrary& lib, const char* name) {
  // Only a closed library is opened, so loadModules can run again without reopening; a failed open
  // shows up later through isOpen.
  if (!lib.isOpen()) lib.open(name);
}

// A destroyer by name; a missing one is reported and skipped.
template <typename F>
F destroyer(const platform::DynamicLibrary& lib, const char* name) {
  // Returns null when the export is missing; every caller tests it before calling.
  F f = lib.function<F>(name);
  if (!f) LOG_ERROR(uiLog(), "method \"" << name << "\" not found.");
  return f;
}

}  // namespace

void OrvaUtil::loadModules() {
  Libraries& l = libs();
  loadOnce(l.sysConfig, "OV_SysConfig.dll");
  loadOnce(l.localStore, "OV_LocalStore.dll");
  loadOnce(l.watch, "OV_Watch.dll");
  loadOnce(l.syncCore, "OV_SyncCore.dll");
  loadOnce(l.transfer, "OV_Transfer.dll");

  // Creators are looked up one by one, so a missing export leaves only its own member null while
  // the library's other objects are still created.
  if (l.sysConfig.isOpen()) {
    auto createUser = l.sysConfig.function<CreateUserManagerProc>("create_user_manager");
    auto createParams = l.sysConfig.function<CreateParamManagerProc>("createIParamManager");
    auto createVersion = l.sysConfig.function<CreateVersionManagerProc>("create_version_manager");
    if (createUser) userManager = createUser();
    if (createParams) paramManager = createParams();
    if (createVersion) versionManager = createVersion();
  }
  if (l.localStore.isOpen()) {
    auto createStore = l.localStore.function<CreateDbManagerProc>("create_db_manager");
    if (createStore) localStore = createStore();
  }
  if (l.watch.isOpen()) {
    auto createMonitor = l.watch.function<CreateFileMonitorProc>("create_file_monitor");
    auto createIgnore = l.watch.function<CreateIgnoreProc>("create_ignore");
    if (createMonitor) monitor = createMonitor();
    if (createIgnore) {
      const std::string noRules;
      ignore = createIgnore(noRules);
    }
  }
  if (l.syncCore.isOpen()) {
    auto createScan = l.syncCore.function<CreateDiskScanProc>("create_disk_scan");
    auto createEngine = l.syncCore.function<CreateSyncEngineProc>("createIFileFolderSync");
    if (createScan) diskScan = createScan();
    if (createEngine) syncEngine = createEngine();
  }
  if (l.transfer.isOpen()) {
    auto createDownload = l.transfer.function<CreateDownloadProc>("createIDownload");
    auto createNetUtil = l.transfer.function<CreateNetUtilProc>("createINetUtil");
    auto createNetControl = l.transfer.function<CreateNetControlProc>("createINetControl");
    auto createUpload = l.transfer.function<CreateUploadProc>("createIUpload");
    if (createDownload) download = createDownload();
    if (createNetUtil) netUtil = createNetUtil();
    if (createNetControl) netControl = createNetControl();
    // Every request of the transfer library, the upload queue's included,
    // reads its settings through this store.
    if (netControl) netControl->setParamManager(paramManager);
    if (createUpload) upload = createUpload();
    // Both exports are optional; without them the getters return 0 and false.
    notLoggedInCount = l.transfer.function<NotLoggedInCountProc>("getNotLoggedInCount");
    serverUnreachableProc = l.transfer.function<ServerUnreachableProc>("getServerUnreachable");
  }

  // Wiring runs only after every library has been tried, so each setter gets the object or null;
  // the engine's init comes after all its collaborators are set.
  if (syncEngine) {
    syncEngine->setLocalStore(localStore);
    syncEngine->setDiskScan(diskScan);
    syncEngine->setDownload(download);
    syncEngine->setUpload(upload);
    syncEngine->setMonitor(monitor);
    syncEngine->setNetControl(netControl);
    syncEngine->setParamManager(paramManager);
    syncEngine->setUserManager(userManager);
    syncEngine->init(std::string());
  }
  // unloadModules undoes this pair and the engine's setMonitor before the watch library closes.
  if (download) download->setFileMonitor(monitor);
  if (userManager) userManager->setNetControl(netControl);
  if (monitor) {
    monitor->setUserManager(userManager);
    monitor->setLocalStore(localStore);
  }
  if (diskScan) {
    diskScan->setLocalStore(localStore);
    diskScan->setIgnore(ignore);
    if (ignore) ignore->setLocalStore(localStore);
  }
  if (versionManager) versionManager->setNetUtil(netUtil);

  // Failures are logged only here; the wiring above has already skipped each null object.
  if (!l.sysConfig.isOpen()) LOG_ERROR(uiLog(), "OV_SysConfig.dll load error.");
  if (!l.watch.isOpen()) LOG_ERROR(uiLog(), "OV_Watch.dll load error.");
  if (!l.syncCore.isOpen()) LOG_ERROR(uiLog(), "OV_SyncCore.dll load error.");
  if (!l.transfer.isOpen()) LOG_ERROR(uiLog(), "OV_Transfer.dll load error.");
  if (!l.localStore.isOpen()) LOG_ERROR(uiLog(), "OV_LocalStore.dll load error.");
}

uint64_t OrvaUtil::notLoggedInReplies() {
  NotLoggedInCountProc count = notLoggedInCount;
  // 0 both without the transfer library and after unloadModules has cleared the export.
  return count ? count() : 0;
}

bool OrvaUtil::serverUnreachable() {
  ServerUnreachableProc unreachable = serverUnreachableProc;
  // Any non-zero value from the export counts as unreachable.
  return unreachable && unreachable() != 0;
}

void OrvaUtil::unloadModules() {
  Libraries& l = libs();
  // No request of the client may still run in a library that goes now.
  background::waitForRequests();

  // Stop and detach first, while every object still exists.
  if (netControl) netControl->stopAll();
  if (syncEngine) {
    // The engine and the download object lose the monitor here because the watch library, which
    // holds it, is closed before the sync core and transfer libraries.
    syncEngine->setMonitor(nullptr);
    syncEngine->stopAll();
  }
  if (download) download->setFileMonitor(nullptr);

  // Release order is local store, watch, sync core, transfer, then settings; each member is nulled
  // even when its library was never open, so a later call finds every member null.
  if (l.localStore.isOpen()) {
    // delete_db_manager takes no argument, so localStore is cleared below, not by the destroyer.
    if (auto del = destroyer<ReleaseProc>(l.localStore, "delete_db_manager")) del();
    l.localStore.close();
  }
  localStore = nullptr;

  if (l.watch.isOpen()) {
    auto delMonitor = destroyer<DelFileMonitorProc>(l.watch, "del_file_monitor");
    // The member's address is passed to the destroyer, and the member is nulled afterwards
    // whatever the destroyer did with it.
    if (delMonitor) delMonitor(&monitor);
    auto delIgnore = destroyer<DelIgnoreProc>(l.watch, "del_ignore");
    if (delIgnore) delIgnore(&ignore);
    l.watch.close();
  }
  monitor = nullptr;
  ignore = nullptr;

  if (l.syncCore.isOpen()) {
    auto delScan = destroyer<DelDiskScanProc>(l.syncCore, "del_disk_scan");
    if (delScan) delScan(&diskScan);
    auto releaseEngine = destroyer<ReleaseProc>(l.syncCore, "releaseIFileFolderSync");
    if (releaseEngine) releaseEngine();
    l.syncCore.close();
  }
  diskScan = nullptr;
  syncEngine = nullptr;

  // The getters' exports are cleared before the transfer library closes, so later calls return 0
  // and false.
  notLoggedInCount = nullptr;
  serverUnreachableProc = nullptr;
  if (l.transfer.isOpen()) {
    // All four are looked up first, then called in order: upload, download, net util, net control
    // last.
    auto releaseUpload = destroyer<ReleaseProc>(l.transfer, "releaseIUpload");
    auto releaseDownload = destroyer<ReleaseProc>(l.transfer, "releaseIDownload");
    auto releaseNetUtil = destroyer<ReleaseProc>(l.transfer, "releaseINetUtil");
    auto releaseNetControl = destroyer<ReleaseProc>(l.transfer, "releaseINetControl");
    if (releaseUpload) releaseUpload();
    if (releaseDownload) releaseDownload();
    if (releaseNetUtil) releaseNetUtil();
    if (releaseNetControl) releaseNetControl();
    l.transfer.close();
  }
  upload = nullptr;
  download = nullptr;
  netUtil = nullptr;
  netControl = nullptr;

  // The parameter store outlives every object that was handed it.
  if (l.sysConfig.isOpen()) {
    auto delUser = destroyer<DelUserManagerProc>(l.sysConfig, "del_user_manager");
    auto releaseParams = destroyer<ReleaseProc>(l.sysConfig, "releaseIParamManager");
    auto delVersion = destroyer<DelVersionManagerProc>(l.sysConfig, "del_version_manager");
    // The user manager is deleted before the parameter store is released, and the version manager
    // after it.
    if (delUser) delUser(&userManager);
    if (releaseParams) releaseParams();
    if (delVersion) delVersion(&versionManager);
    l.sysConfig.close();
  }
  // Every registry member is null by now, so no pointer into a closed library remains.
  userManager = nullptr;
  paramManager = nullptr;
  versionManager = nullptr;
}
