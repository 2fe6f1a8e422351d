#pragma once
// OrvaUtil: the client's process-wide services. It holds the module registry
// (one pointer per library object, null while its library or creator is
// missing), loads and wires the libraries at start-up and releases them at
// quit; it caches the state of the current login; and it ties the client
// into the desktop (sync folder set-up, the folder in the file manager's
// places, cache clean-up, power control). Every window and thread of the
// client reaches the libraries through these members and tests them for null.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <QRect>
#include <QString>

class IUserManager;
class IParamManager;
class IVersionManager;
class ILocalStore;
class IFileMonitor;
class IIgnore;
class IDiskScan;
class IFileFolderSync;
class IDownload;
class INetUtil;
class INetControl;
class IUpload;
struct SyncOptionRecord;

class OrvaUtil {
 public:
  // --- module registry -----------------------------------------------------
  static IUserManager* userManager;
  static IParamManager* paramManager;
  static IVersionManager* versionManager;
  static ILocalStore* localStore;
  static IFileMonitor* monitor;
  static IIgnore* ignore;
  static IDiskScan* diskScan;
  static IFileFolderSync* syncEngine;
  static IDownload* download;
  static INetUtil* netUtil;
  static INetControl* netControl;
  static IUpload* upload;
  // Replies of the transfer library's requests that said "not logged in"
  // (608) since it was loaded; 0 without the library or its export.
  static uint64_t notLoggedInReplies();
  // True while the transfer library could not connect to the server and no
  // request has been answered since; false without the library.
  static bool serverUnreachable();

  // Loads the five libraries from the program folder, creates every object
  // and wires them; a missing library is logged ("X.dll load error.") and its
  // objects stay null.
  static void loadModules();
  // Stops what still runs, then releases every object through its library's
  // destroyer and frees the libraries; the settings library goes last, after
  // every object that holds its parameter store.
  static void unloadModules();

  // --- login state (each value under one lock; getters return copies) -------
  static std::string getUserId();
  static void setUserId(const std::string& id);
  static std::wstring getUserIdW();
  static std::string getUserName();
  static void setUserName(const std::string& name);
  static std::string getSyncDir();
  static void setSyncDir(const std::string& utf8);
  static std::wstring getSyncDirW();
  static void setSyncDirW(const std::wstring& dir);
  // Builds the URL first while none is cached; empty when that fails.
  static std::string getServerUrl();
  static void setServerUrl(const std::string& url);
  static std::string getSeparator();
  static std::wstring getSeparatorW();
  static std::string getModuleDir();
  static std::wstring getModuleDirW();

  // "http(s)://address:port" from the parameter store; false (cache kept)
  // without an address or port.
  static bool buildServerUrl();
  // Caches the stored sync root of the current user and gives it to the
  // engine; false when none is stored or its folder is gone.
  static bool loadSyncDir();
  // GET of a route below the server's API ("url/home"), over https when the
  // settings say so: the reply's text (the error's text on a failure) and,
  // when asked, the request's result. Blocking: never on the GUI thread.
  static std::string getApiText(const std::string& route, int* result = nullptr);
  // The user's space limit and used space in bytes; 0 on any failure.
  static int64_t getSpaceLimit();
  static int64_t getUsedSpace();
  // "1.5KB": rounded to two decimals, no trailing zeros.
  static std::string formatSize(int64_t bytes);

  // The account file of the program folder (kept for old installations;
  // nothing in the client calls them).
  static std::string readLastUserId();
  static void writeLastUserId();
  static void readAccountFile(std::string& domain, std::string& account, std::string& password);
  static void writeAccountFile(const std::string& domain, const std::string& password);
  static void clearAccountFile();

  // --- desktop integration ---------------------------------------------------
  // Makes the folder the sync root: stored, cached, told to the store and the
  // engine, the three top folders made and every folder given its icon.
  static void setupSyncDir(const std::wstring& folder);
  // Gives a folder its icon (1 the root, 2 own files, 3 received shares, 4
  // group files) through the file managers' folder metadata; with `create`
  // a missing folder is made first. Nothing is written into the folder.
  static void setFolderIcon(const std::wstring& folder, int icon, bool create);
  // After a login: the sync root and its top folders that exist and show no
  // icon of their own get theirs (a root chosen by a settings file, or one
  // whose icons the desktop lost). No folder is made.
  static void setMissingFolderIcons(const std::wstring& root);
  // The picture file of an icon, copied from the program once; empty when
  // it cannot be written.
  static std::string folderIconFile(int icon);
  // The sync root as a folder of the desktop: the class keys and the
  // name-space key, mirrored as a bookmark of the file manager.
  static void registerComputerFolder(const QString& name, const QString& tip, const QString& localName);
  static void unregisterComputerFolder();
  // Deletes the download work files ("_DL_tmp", ".DLBLO") under the cache folder.
  static void cleanTempDir();
  static void removeWorkFiles(const QString& folder);
  static bool is64BitSystem();
  static bool enableShutdownPrivilege();
  // Power operations: non-zero when the request was accepted.
  static int shutdownSystem(bool force);
  static int logoffSystem(bool force);
  static int rebootSystem(bool force);

  // --- the user's local database and the selection rows ---------------------
  // Opens the logged-in user's database ("<user id>.db" beside the user's
  // settings file). A database of another file that is still open (a close
  // at logout that failed) is closed first, so a user never works in the
  // last one's tables.
  static bool openDb();
  static bool closeDb();
  // The selection rows of ov_cm_option_sync that carry an option, in the
  // store's order.
  static void loadSyncOptions(std::vector<SyncOptionRecord>& options);
  // Writes the difference between the selection and the stored rows.
  static void saveSyncOptions(const std::list<SyncOptionRecord>& options);
  static bool loadStoredOptions(std::list<SyncOptionRecord>& options);
  static void applySyncOptionChanges(const std::list<SyncOptionRecord>& options,
                                     const std::list<SyncOptionRecord>& stored);
  static std::string readOptionRowsText();
  static void deleteOptionRow(const std::string& key);
  static void updateOptionRow(const SyncOptionRecord& option);
  // The stored option of a folder; -1 without a row or an option.
  static int getSyncOption(const std::string& path);
  static void saveSyncOptionsText(const std::string& json);
  // The form a folder path is stored and compared in: "/a/b" (outer "/",
  // CR and LF trimmed, one "/" in front).
  static std::string optionRowKey(const std::string& path);
  // The number of "/" between the components: "/a" 0, "/a/b" 1.
  static int optionPathDepth(const std::string& path);

  // --- the pointer while a window is dragged --------------------------------
  // (Built with the widget kit, orva_client_widgets.)
  // Keeps the mouse pointer inside the primary display's work area until
  // releaseCursorClip; failures are ignored.
  static void clipCursorToWorkArea();
  static void releaseCursorClip();
  static bool isCursorClipped();
  // The primary display's available area (or the test's stand-in for it).
  static QRect workArea();
  static void setWorkAreaForTest(const QRect& area);

  // The class id of the folder shown among the desktop's places.
  static const wchar_t* const kComputerFolderClsid;
};
