// The end-to-end host: the five libraries loaded by name and wired as the
// client wires them at start-up, a login, and the sync start sequence (disk
// scan, monitor start, init, monitor attached, start, timed or manual mode).
// It runs until SIGTERM, then stops as the client does at quit.
//
//   orva_e2e_host SERVER_IP PORT DOMAIN USER PASSWORD SYNC_DIR NOTICE_FILE
//
// Every notice of the engine and the file monitor is appended to NOTICE_FILE
// as one line; SIGUSR1 asks the engine for a sync-now. SIGUSR2 (and the start,
// before the first scan) applies NOTICE_FILE.selection when it exists: a
// change of the selective-sync choices, written to the store as the client's
// settings dialog writes them (see applySelectionFile). With
// ORVA_E2E_NO_DAC_OVERRIDE set it runs without root's right to read what the
// mode bits forbid (see the start of main). ORVA_E2E_CACHE_DIR, when set, is the
// download cache the user configured.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <mutex>
#include <sstream>
#include <string>

#include <unistd.h>

#include "include/file_info.h"
#include "include/i_disk_scan.h"
#include "include/i_download.h"
#include "include/i_file_folder_sync.h"
#include "include/i_file_monitor.h"
#include "include/i_ignore.h"
#include "include/i_local_store.h"
#include "include/i_net_control.h"
#include "include/i_param_manager.h"
#include "include/i_upload.h"
#include "include/i_user_manager.h"
#include "platform/dynamic_library.h"
#include "client/orva_util.h"
#include "platform/text.h"
#include "shared/default_selection.h"
#include "tests/support/dac_override.h"

namespace {

volatile sig_atomic_t quitRequested = 0;
volatile sig_atomic_t syncNowRequested = 0;
volatile sig_atomic_t selectionRequested = 0;

void onSignal(int sig) {
  if (sig == SIGTERM || sig == SIGINT) quitRequested = 1;
  if (sig == SIGUSR1) syncNowRequested = 1;
  if (sig == SIGUSR2) selectionRequested = 1;
}

std::mutex noticeLock;
FILE* noticeFile = nullptr;

void recordNotice(const std::string& text, intptr_t) {
  std::lock_guard<std::mutex> hold(noticeLock);
  if (noticeFile == nullptr) return;
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::fprintf(noticeFile, "%s\n", line.c_str());
  std::fflush(noticeFile);
}

// The selection change in `file`, one folder a line: "OPTION FILE_ID PATH"
// (PATH the row key below the sync root, "/我的文件/a"). As in the settings
// dialog's folder tree, ticking or unticking a folder (option 1 or 0) ticks or
// unticks every folder below it, and the whole tree goes to saveSyncOptions,
// which writes the difference to ov_cm_option_sync. The file is removed once
// applied; true when there was one.
bool applySelectionFile(const std::string& file) {
  std::ifstream in(file);
  if (!in) return false;
  std::list<SyncOptionRecord> tree;
  OrvaUtil::loadStoredOptions(tree);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    SyncOptionRecord change;
    if (!(fields >> change.option >> change.file_id)) continue;
    std::getline(fields >> std::ws, change.file_path);
    change.file_path = OrvaUtil::optionRowKey(change.file_path);
    bool found = false;
    for (SyncOptionRecord& r : tree) {
      const std::string key = OrvaUtil::optionRowKey(r.file_path);
      if (key == change.file_path) {
        r.option = change.option;
        found = true;
      } else if (change.option != 2 && key.compare(0, change.file_path.size() + 1, change.file_path + "/") == 0) {
        r.option = change.option;
      }
    }
    if (!found) tree.push_back(change);
  }
  in.close();
  OrvaUtil::saveSyncOptions(tree);
  std::remove(file.c_str());
  return true;
}

template <typename F>
F fn(platform::DynamicLibrary& lib, const char* name) {
  return lib.isOpen() ? lib.function<F>(name) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: %s IP PORT DOMAIN USER PASSWORD SYNC_DIR NOTICE_FILE\n", argv[0]);
    return 2;
  }
  // ORVA_E2E_NO_DAC_OVERRIDE: mode bits hold for the host as for any user, so
  // a mode 000 item is unreadable to it. Dropped before any thread starts, so
  // every thread runs without the override.
  if (std::getenv("ORVA_E2E_NO_DAC_OVERRIDE") && !orvatest::setDacOverride(orvatest::DacOverride::DroppedForGood))
    std::fprintf(stderr, "capset failed\n");
  const std::string ip = argv[1], port = argv[2], domain = argv[3], user = argv[4], password = argv[5];
  const std::string syncDir = argv[6];
  const std::string selectionFile = std::string(argv[7]) + ".selection";
  noticeFile = std::fopen(argv[7], "a");
  // The harness's signals are blocked in every thread (the libraries' threads
  // start later and inherit the mask); the main loop takes them in
  // sigsuspend, so the host sleeps until one comes instead of polling, and
  // its idle CPU is the libraries' own.
  sigset_t harnessSignals, waitMask;
  sigemptyset(&harnessSignals);
  for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2}) {
    sigaddset(&harnessSignals, sig);
    std::signal(sig, onSignal);
  }
  pthread_sigmask(SIG_BLOCK, &harnessSignals, &waitMask);
  for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2}) sigdelset(&waitMask, sig);

  // Loaded in the client's order.
  platform::DynamicLibrary sysConfig, localStoreLib, watch, syncCore, transfer;
  if (!sysConfig.open("OV_SysConfig")) std::fprintf(stderr, "OV_SysConfig load error.\n");
  if (!localStoreLib.open("OV_LocalStore")) std::fprintf(stderr, "OV_LocalStore load error.\n");
  if (!watch.open("OV_Watch")) std::fprintf(stderr, "OV_Watch load error.\n");
  if (!syncCore.open("OV_SyncCore")) std::fprintf(stderr, "OV_SyncCore load error.\n");
  if (!transfer.open("OV_Transfer")) std::fprintf(stderr, "OV_Transfer load error.\n");

  typedef IUserManager* (*CreateUserFn)();
  auto createUser = fn<CreateUserFn>(sysConfig, "create_user_manager");
  auto createParams = fn<CreateIParamManagerFn>(sysConfig, "createIParamManager");
  auto createStore = fn<CreateDbManagerFn>(localStoreLib, "create_db_manager");
  auto createMonitor = fn<CreateFileMonitorFn>(watch, "create_file_monitor");
  auto createIgnore = fn<CreateIgnoreFn>(watch, "create_ignore");
  auto createScan = fn<CreateDiskScanFn>(syncCore, "create_disk_scan");
  auto createEngine = fn<CreateIFileFolderSyncFn>(syncCore, "createIFileFolderSync");
  auto createDownload = fn<CreateIDownloadFn>(transfer, "createIDownload");
  auto createNet = fn<CreateINetControlFn>(transfer, "createINetControl");
  typedef IUpload* (*CreateUploadFn)();
  auto createUpload = fn<CreateUploadFn>(transfer, "createIUpload");

  IUserManager* users = createUser ? createUser() : nullptr;
  IParamManager* params = createParams ? createParams() : nullptr;
  ILocalStore* store = createStore ? createStore() : nullptr;
  IFileMonitor* monitor = createMonitor ? createMonitor() : nullptr;
  IIgnore* ignore = createIgnore ? createIgnore(std::string()) : nullptr;
  IDiskScan* scan = createScan ? createScan() : nullptr;
  IFileFolderSync* engine = createEngine ? createEngine() : nullptr;
  IDownload* download = createDownload ? createDownload() : nullptr;
  INetControl* net = createNet ? createNet() : nullptr;
  if (net) net->setParamManager(params);
  IUpload* upload = createUpload ? createUpload() : nullptr;
  if (!users || !params || !store || !monitor || !ignore || !scan || !engine || !download || !net || !upload) {
    std::fprintf(stderr, "a library object is missing\n");
    return 3;
  }

  // The wiring of the client's start-up.
  engine->setLocalStore(store);
  engine->setDiskScan(scan);
  engine->setDownload(download);
  engine->setUpload(upload);
  engine->setMonitor(monitor);
  engine->setNetControl(net);
  engine->setParamManager(params);
  engine->setUserManager(users);
  engine->init(std::string());
  download->setFileMonitor(monitor);
  users->setNetControl(net);
  monitor->setUserManager(users);
  monitor->setLocalStore(store);
  scan->setLocalStore(store);
  scan->setIgnore(ignore);
  ignore->setLocalStore(store);
  engine->setNotifyCallback(recordNotice, 1);
  monitor->setNotifyCallback(recordNotice, 1);

  // Login and the user's database, as the login thread does.
  params->setServerIpPort(ip, port);
  // ORVA_E2E_CACHE_DIR: a download cache the user configured (the settings
  // dialog's cache folder).
  if (const char* cache = std::getenv("ORVA_E2E_CACHE_DIR")) params->setTempDir(cache);
  if (!users->login(domain, user, password)) {
    std::fprintf(stderr, "login failed\n");
    return 4;
  }
  params->setSyncDir(syncDir);
  // ORVA_E2E_SCAN_INTERVAL_MS: the own-files and shares pass intervals, as the
  // user's settings hold them (5 s and 30 s by default).
  if (const char* interval = std::getenv("ORVA_E2E_SCAN_INTERVAL_MS")) {
    const int ms = std::atoi(interval);
    if (ms >= 1000) {
      params->setUserValue("SCAN_PARAMS", "P_SCAN_INTERVAL", std::to_string(ms));
      params->setUserValue("SCAN_PARAMS", "S_SCAN_INTERVAL", std::to_string(ms));
    }
  }
  // ORVA_E2E_AUTO_SYNC=0: the user turned automatic sync off; passes run
  // only at a sync-now.
  if (const char* autoSync = std::getenv("ORVA_E2E_AUTO_SYNC")) params->setAutoSync(std::string(autoSync) != "0");
  store->setSyncPath(platform::utf8ToWide(syncDir));
  std::wstring ini = params->getUserIniPathW();
  const std::wstring dbFile = ini.size() > 3 ? ini.substr(0, ini.size() - 3) + L"db" : std::wstring();
  params->freeWString(ini);
  int err = 0;
  if (dbFile.empty() || !store->openDatabase(dbFile, &err)) {
    std::fprintf(stderr, "database open failed %d\n", err);
    return 5;
  }

  // A first login selects the three top folders, as the sync folder dialog
  // does when the user keeps its default selection.
  default_selection::storeWhenNone(*store);
  // The database the host opened, so a restart can be checked to reopen it.
  recordNotice("{\"type\":\"host\",\"db\":\"" + platform::wideToUtf8(dbFile) + "\"}", 0);
  // A selection the user changed before the first sync.
  OrvaUtil::localStore = store;
  if (applySelectionFile(selectionFile)) recordNotice("{\"type\":\"host\",\"selection\":\"applied\"}", 0);

  // The sync start thread's sequence.
  scan->scan();
  monitor->start();
  engine->init(std::string());
  engine->setMonitor(monitor);
  const bool started = engine->start();
  if (params->getAutoSync()) {
    engine->enableAutoSync();
  } else {
    engine->disableAutoSync();
  }
  recordNotice(started ? "{\"type\":\"host\",\"state\":\"started\"}" : "{\"type\":\"host\",\"state\":\"failed\"}", 0);

  while (!quitRequested) {
    if (syncNowRequested) {
      syncNowRequested = 0;
      engine->syncNow();
    }
    if (selectionRequested) {
      selectionRequested = 0;
      if (applySelectionFile(selectionFile)) recordNotice("{\"type\":\"host\",\"selection\":\"applied\"}", 0);
    }
    // The flags are read with the signals blocked: one that came meanwhile
    // is pending and ends the wait at once.
    if (!quitRequested && !syncNowRequested && !selectionRequested) sigsuspend(&waitMask);
  }

  // Quit: the client's stop sequence, the server logout first (the stop
  // flag would cut it short).
  users->logout();
  net->stopAll();
  scan->stop();
  engine->stopAll();
  engine->stopHandler();
  engine->setMonitor(nullptr);
  monitor->stop();
  download->setFileMonitor(nullptr);
  OrvaUtil::localStore = nullptr;
  store->closeDatabase(dbFile, &err);
  engine->setNotifyCallback(nullptr, 0);
  monitor->setNotifyCallback(nullptr, 0);
  recordNotice("{\"type\":\"host\",\"state\":\"stopped\"}", 0);
  std::fclose(noticeFile);
  noticeFile = nullptr;
  return started ? 0 : 6;
}
