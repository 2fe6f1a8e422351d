// Recorder stand-ins for the five libraries the client loads by name. One
// source builds all of them: REC_LIBRARY selects the library's exports. Every
// creator, destroyer and call the client makes is appended as one line to the
// file named by $ORVA_RECORDER_LOG, objects written as "name@address", so a
// test sees the exact order across libraries and which object went where.
//
// Switches read from the environment:
//   REC_SCAN_BLOCKS=1  the disk scan waits until stop() is called
//   REC_INIT_FAILS=1   the engine's init returns false
//   REC_AUTO_SYNC=0    the parameter store reports auto-sync off
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "blockdownload/fake_param_manager.h"
#include "include/i_disk_scan.h"
#include "include/i_download.h"
#include "include/i_file_folder_sync.h"
#include "include/i_file_monitor.h"
#include "include/i_ignore.h"
#include "include/i_net_control.h"
#include "include/i_user_manager.h"
#include "include/i_version_manager.h"

// C linkage with default visibility keeps each factory's name unmangled and exported, so it can be
// looked up by its plain name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Each line is opened, appended with O_APPEND and closed at once. Every record is therefore a
// single write at the current end of the file, whichever library or thread makes it. If the
// variable is unset or empty, or the file cannot be opened, nothing is recorded.
void record(const std::string& line) {
  const char* path = std::getenv("ORVA_RECORDER_LOG");
  if (!path || !*path) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) < 0) {
  }
  ::close(fd);
}

// A null pointer is written as "null", and any other pointer as %p text. A setter handed an object
// therefore logs the same text that followed "name@" in that object's creation line.
std::string ptr(const void* p) {
  if (!p) return "null";
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%p", p);
  return buf;
}

// Only the exact value "1" counts as on, so "true" or "yes" leave the switch off.
bool envOn(const char* name) {
  const char* v = std::getenv(name);
  return v && std::string(v) == "1";
}

}  // namespace

#if REC_LIBRARY == 1  // settings
namespace {
// Only setNetControl is recorded. Login always fails, the directory and id getters return empty
// strings with 0, and getLastError reports -1.
class RecUserManager : public IUserManager {
 public:
  int freeString(std::string& t) override { t.clear(); return 0; }
  void freeWString(std::wstring& t) override { t.clear(); }
  bool login(const std::string&, const std::string&, const std::string&) override { return false; }
  bool logout() override { return true; }
  int setUserSyncDir(const std::string&) override { return 0; }
  int getSyncDir(std::string& out) override { out.clear(); return 0; }
  int getUserId(std::string& out) override { out.clear(); return 0; }
  // The logged address can be matched against the "netControl@" address from createINetControl.
  int setNetControl(INetControl* n) override { record("userManager.setNetControl " + ptr(n)); return 0; }
  int getLastError() override { return -1; }
};
class RecVersionManager : public IVersionManager {
 public:
  int getType() override { return 0; }
  void setType(int) override {}
  void setServerUrl(const std::string&) override {}
  // Local and server versions are the same fixed value, and hasNewVersion, isServerNewer and
  // getUnignoredNewVersion all report no update.
  std::string getLocalVersion() override { return "2.0.0.0"; }
  std::string getServerVersion() override { return "2.0.0.0"; }
  bool hasNewVersion() override { return false; }
  std::string getUpdateUrl() override { return std::string(); }
  int freeString(std::string& t) override { t.clear(); return 0; }
  void setNetUtil(INetUtil* n) override { record("versionManager.setNetUtil " + ptr(n)); }
  bool setIgnoreVersion(const char*) override { return false; }
  void getIgnoreVersion(std::string& out) override { out.clear(); }
  bool getUnignoredNewVersion(std::string& out) override { out.clear(); return false; }
  bool isServerNewer() override { return false; }
};
class RecParams : public FakeParamManager {
 public:
  // This is the reverse of envOn's convention: anything except exactly "0", including an unset
  // variable, reports on. Each call logs the answer it gave.
  bool getAutoSync() override {
    const char* v = std::getenv("REC_AUTO_SYNC");
    const bool on = !(v && std::string(v) == "0");
    record(std::string("paramManager.getAutoSync ") + (on ? "1" : "0"));
    return on;
  }
};
// One shared instance, handed out by every createIParamManager call until releaseIParamManager
// deletes it.
RecParams* g_params = nullptr;
}  // namespace

EXPORT IUserManager* create_user_manager() {
  auto* m = new RecUserManager;
  record("create_user_manager userManager@" + ptr(m));
  return m;
}
// Null-tolerant at both levels. It logs the object the handle points to and deletes it as the
// concrete type that create_user_manager made.
EXPORT void del_user_manager(IUserManager** m) {
  record("del_user_manager " + ptr(m ? *m : nullptr));
  if (m && *m) delete static_cast<RecUserManager*>(*m);
}
EXPORT IParamManager* createIParamManager() {
  // Made on first use. Repeated calls log and return the same address, so a test can see how often
  // the client asked for it.
  if (!g_params) g_params = new RecParams;
  record("createIParamManager paramManager@" + ptr(g_params));
  return g_params;
}
EXPORT void releaseIParamManager() {
  record("releaseIParamManager");
  // Deleting a null pointer does nothing, so a release without a create is harmless. Resetting to
  // null makes the next create build a fresh object.
  delete g_params;
  g_params = nullptr;
}
EXPORT IVersionManager* create_version_manager() {
  // Unlike the parameter store, each call builds a new object with its own address.
  auto* m = new RecVersionManager;
  record("create_version_manager versionManager@" + ptr(m));
  return m;
}
EXPORT void del_version_manager(IVersionManager** m) {
  record("del_version_manager " + ptr(m ? *m : nullptr));
  if (m && *m) delete static_cast<RecVersionManager*>(*m);
}

#elif REC_LIBRARY == 2  // local store: the client only hands the object on
namespace {
// Only the address of g_store is used: it is the identity handed out as the local store, and it is
// never read or written here.
int g_store = 0;
}
EXPORT void* create_db_manager() {
  record("create_db_manager localStore@" + ptr(&g_store));
  return &g_store;
}
// Only logs; the static object lives on, so a later create returns the same address.
EXPORT void delete_db_manager() { record("delete_db_manager"); }

#elif REC_LIBRARY == 3  // watch
namespace {
// Logs start, stop and the wiring setters. Ignore paths, filter names and the notify callback are
// accepted and dropped.
class RecMonitor : public IFileMonitor {
 public:
  bool start() override { record("monitor.start"); return true; }
  bool stop() override { record("monitor.stop"); return true; }
  void addTempIgnorePath(const std::wstring&) override {}
  void removeTempIgnorePath(const std::wstring&) override {}
  void setNotifyCallback(EngineNotifyCallback, intptr_t) override {}
  void setUserManager(IUserManager* u) override { record("monitor.setUserManager " + ptr(u)); }
  void setLocalStore(ILocalStore* s) override { record("monitor.setLocalStore " + ptr(s)); }
  void addFilterName(const std::wstring&) override {}
  void removeFilterName(const std::wstring&) override {}
};
class RecIgnore : public IIgnore {
 public:
  // Nothing is ever ignored, every operation passes, and no local store is reported back even
  // after setLocalStore.
  bool isIgnore(int& reason) override { reason = 0; return false; }
  bool isIgnore() override { return false; }
  bool checkOperation(int) override { return true; }
  ILocalStore* getLocalStore() override { return nullptr; }
  void setPath(const std::string&) override {}
  void setLocalStore(ILocalStore* s) override { record("ignore.setLocalStore " + ptr(s)); }
};
}  // namespace
EXPORT IFileMonitor* create_file_monitor() {
  auto* m = new RecMonitor;
  record("create_file_monitor monitor@" + ptr(m));
  return m;
}
EXPORT void del_file_monitor(IFileMonitor** m) {
  record("del_file_monitor " + ptr(m ? *m : nullptr));
  if (m && *m) delete static_cast<RecMonitor*>(*m);
}
EXPORT IIgnore* create_ignore(const std::string& rules) {
  auto* i = new RecIgnore;
  // The rules text is logged in quotes, so a test can check exactly which string the client
  // passed, an empty one included.
  record("create_ignore ignore@" + ptr(i) + " rules=\"" + rules + "\"");
  return i;
}
EXPORT void del_ignore(IIgnore** i) {
  record("del_ignore " + ptr(i ? *i : nullptr));
  if (i && *i) delete static_cast<RecIgnore*>(*i);
}

#elif REC_LIBRARY == 4  // sync engine
namespace {
// With REC_SCAN_BLOCKS=1, scan holds its calling thread until stop() is called. This lets a test
// catch the client shutting down while a scan is still running.
class RecScan : public IDiskScan {
 public:
  int scan() override {
    record("diskScan.scan");
    if (envOn("REC_SCAN_BLOCKS")) {
      std::unique_lock<std::mutex> hold(lock_);
      // The predicate form returns at once if a stop() already came, and it ignores spurious
      // wakeups. Resetting the flag consumes that stop, so the next scan blocks again.
      woken_.wait(hold, [this] { return stopped_; });
      stopped_ = false;
    }
    return 0;
  }
  // The flag stays set until a scan consumes it, so a stop that comes before scan makes the next
  // scan return at once.
  void stop() override {
    record("diskScan.stop");
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
    woken_.notify_all();
  }
  void setLocalStore(ILocalStore* s) override { record("diskScan.setLocalStore " + ptr(s)); }
  void setIgnore(IIgnore* i) override { record("diskScan.setIgnore " + ptr(i)); }

 private:
  std::mutex lock_;
  std::condition_variable woken_;
  // Guarded by lock_; it is set by stop() and cleared by the scan that sees it.
  bool stopped_ = false;
};
class RecEngine : public IFileFolderSync {
 public:
  // The argument is logged in quotes. The call fails only when REC_INIT_FAILS is exactly "1".
  bool init(const std::string& t) override {
    record("syncEngine.init \"" + t + "\"");
    return !envOn("REC_INIT_FAILS");
  }
  void stopHandler() override { record("syncEngine.stopHandler"); }
  bool start() override { record("syncEngine.start"); return true; }
  void stopAll() override { record("syncEngine.stopAll"); }
  void syncNow() override {}
  void pause() override {}
  void resume() override {}
  void enableAutoSync() override { record("syncEngine.enableAutoSync"); }
  void disableAutoSync() override { record("syncEngine.disableAutoSync"); }
  void setSyncRoot(const std::wstring&) override { record("syncEngine.setSyncRoot"); }
  void setNotifyCallback(EngineNotifyCallback, intptr_t) override {}
  void setMonitor(IFileMonitor* m) override { record("syncEngine.setMonitor " + ptr(m)); }
  void setLocalStore(ILocalStore* s) override { record("syncEngine.setLocalStore " + ptr(s)); }
  void setNetControl(INetControl* n) override { record("syncEngine.setNetControl " + ptr(n)); }
  void setParamManager(IParamManager* p) override { record("syncEngine.setParamManager " + ptr(p)); }
  // Like every wiring setter here, it logs the pointer it was given, so the log shows which
  // created object was passed to which component.
  void setUserManager(IUserManager* u) override { record("syncEngine.setUserManager " + ptr(u)); }
  void setUpload(IUpload* u) override { record("syncEngine.setUpload " + ptr(u)); }
  void setDownload(IDownload* d) override { record("syncEngine.setDownload " + ptr(d)); }
  void setDiskScan(IDiskScan* d) override { record("syncEngine.setDiskScan " + ptr(d)); }
};
// The engine is one shared instance, like the parameter store: create reuses it and release
// deletes it.
RecEngine* g_engine = nullptr;
}  // namespace
EXPORT IDiskScan* create_disk_scan() {
  auto* s = new RecScan;
  record("create_disk_scan diskScan@" + ptr(s));
  return s;
}
// After deleting, the caller's handle is set to null, so a second call logs "null" and deletes
// nothing.
EXPORT void del_disk_scan(IDiskScan** s) {
  record("del_disk_scan " + ptr(s ? *s : nullptr));
  if (s && *s) {
    delete static_cast<RecScan*>(*s);
    *s = nullptr;
  }
}
EXPORT IFileFolderSync* createIFileFolderSync() {
  if (!g_engine) g_engine = new RecEngine;
  record("createIFileFolderSync syncEngine@" + ptr(g_engine));
  return g_engine;
}
EXPORT void releaseIFileFolderSync() {
  record("releaseIFileFolderSync");
  delete g_engine;
  g_engine = nullptr;
}

#elif REC_LIBRARY == 5  // transfer
namespace {
// Only setFileMonitor is recorded. Queue operations report success, while downloadFile reports
// failure and starts nothing.
class RecDownload : public IDownload {
 public:
  bool init() override { return true; }
  void unInit() override {}
  int taskCount() override { return 0; }
  bool cancelDownload(const int64_t&, const std::wstring&, int*) override { return true; }
  bool pauseDownload(const int64_t&, const std::wstring&, int*) override { return true; }
  bool cancelAllDownloads(int*) override { return true; }
  bool resumeDownloads() override { return true; }
  bool downloadFile(int64_t, const std::wstring&, int*, TransferCallback) override { return false; }
  void setDownloadContext(int) override {}
  void setFileMonitor(IFileMonitor* m) override { record("download.setFileMonitor " + ptr(m)); }
};
// init fails and every server request returns 1 without touching its output string. Only
// setParamManager and stopAll are recorded.
class RecNetControl : public INetControl {
 public:
  bool init(const std::string&) override { return false; }
  void unInit() override {}
  void setParamManager(IParamManager* p) override { record("netControl.setParamManager " + ptr(p)); }
  int login(const std::string&, std::string, const std::string&, std::string*) override { return 1; }
  int logout(std::string*) override { return 1; }
  int createFolderByPath(const std::string&, const std::string&, std::string*) override { return 1; }
  int createFolder(int64_t, const std::string&, std::string*) override { return 1; }
  int createFile(int64_t, const std::string&, std::string*) override { return 1; }
  int deleteFileByPath(const std::string&, std::string*) override { return 1; }
  int deleteFile(int64_t, std::string*) override { return 1; }
  int deleteFileByInfo(const FileInfo&, std::string*) override { return 1; }
  int renameFileByPath(const std::string&, const std::string&, std::string*) override { return 1; }
  int renameFile(int64_t, const std::string&, std::string*) override { return 1; }
  int renameFileByInfo(const FileInfo&, const std::string&, std::string*) override { return 1; }
  int getFilesMeta(int64_t, int, int, int, std::string*) override { return 1; }
  int getFilesUpdates(int64_t, const std::string&, std::string*) override { return 1; }
  int checkFileExist(int64_t, const std::string&, std::string*) override { return 1; }
  int getOneFileMeta(int64_t, std::string*) override { return 1; }
  int getShareReceiveOfFile(const std::string&, int64_t, std::string*) override { return 1; }
  int getShareReceive(const std::string&, bool, std::string*) override { return 1; }
  int getShareSend(std::string*) override { return 1; }
  int getShareRole(int64_t, std::string*) override { return 1; }
  int createShare(int64_t, int64_t, int64_t, std::string*) override { return 1; }
  int deleteShare(int64_t, int64_t, std::string*) override { return 1; }
  int getUserInfo(int64_t, int64_t, std::string*) override { return 1; }
  int getOrgInfo(int64_t, std::string*) override { return 1; }
  int getGroupInfo(std::string*) override { return 1; }
  int getRoleInfo(int, int64_t, std::string*) override { return 1; }
  void freeString(std::string* t) override { if (t) t->clear(); }
  void stopAll() override { record("netControl.stopAll"); }
  void setAbort(bool) override {}
};
RecDownload* g_download = nullptr;
RecNetControl* g_net = nullptr;
// Like g_store, these ints exist only to give the net utility and the upload object stable
// addresses to log and hand out.
int g_netUtil = 0;
int g_upload = 0;
}  // namespace
// Built on first use and shared until releaseIDownload, like g_net below.
EXPORT IDownload* createIDownload() {
  if (!g_download) g_download = new RecDownload;
  record("createIDownload download@" + ptr(g_download));
  return g_download;
}
EXPORT void* createINetUtil() {
  record("createINetUtil netUtil@" + ptr(&g_netUtil));
  return &g_netUtil;
}
EXPORT INetControl* createINetControl() {
  if (!g_net) g_net = new RecNetControl;
  record("createINetControl netControl@" + ptr(g_net));
  return g_net;
}
EXPORT void* createIUpload() {
  record("createIUpload upload@" + ptr(&g_upload));
  return &g_upload;
}
#ifndef REC_NO_RELEASE_UPLOAD
EXPORT void releaseIUpload() { record("releaseIUpload"); }
#endif
EXPORT void releaseIDownload() {
  record("releaseIDownload");
  // Deletes the shared download, so a later createIDownload logs a new object.
  delete g_download;
  g_download = nullptr;
}
// Only logs: the net utility is a static int and has nothing to free.
EXPORT void releaseINetUtil() { record("releaseINetUtil"); }
EXPORT void releaseINetControl() {
  record("releaseINetControl");
  delete g_net;
  g_net = nullptr;
}
#endif
