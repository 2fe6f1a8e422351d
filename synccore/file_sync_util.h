#pragma once
// FileSyncUtil: the sync engine's helper layer. Static routines only; they
// take no lock of their own and rely on the local store to serialise its
// operations.
//
// Local paths use "/" separators; a path is normalised by trimming line ends
// and separators at both ends, the leading "/" of an absolute path kept.
// Paths are compared without regard to ASCII letter case.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "include/file_info.h"
#include "include/i_file_monitor.h"
#include "include/i_local_store.h"
#include "shared/error_info.h"

namespace Json {
class Value;
}

class FileInfoSet;
class JsonListing;
class SyncHandlerHooks;
class TagJsonSink;

// The area of a local path below the sync root.
enum SharedType {
  SHARED_TYPE_NONE = -1,  // empty, outside the three areas, or a top folder itself
  NO_SHARED = 0,          // below 我的文件
  USER_SHARED = 1,        // below 我接收的共享
  GROUP_SHARED = 2,       // below 组文件
};

class FileSyncUtil {
 public:
  // ---- sync-root areas and depth ----
  // The top folders: the sync root + "/" + the folder's name (no check that
  // the root is set: an empty root gives "/我的文件").
  static std::wstring getMyFilesRoot();
  static std::wstring getReceivedSharesRoot();
  static std::wstring getGroupFilesRoot();
  // The area of a path (a SharedType): the area's root followed by "/" and
  // at least one more character stands at the start of the path.
  static int getSharedType(const std::wstring& path);
  static int getSharedType(const std::string& path);
  // The number of levels of a path below the sync root: the top folders 1,
  // the sync root itself 1; a path outside the root counts its components.
  static int getPathDepth(const std::string& path);
  // The same, reckoned on the path converted to wide characters (the form
  // getPathDepth takes for a text that is not plain UTF-8).
  static int getPathDepthWide(const std::string& path);
  // The number of separators in the normalised path ("a/b/c" gives 2).
  static int countBackslashes(const std::string& path);
  // 0 the 我的文件 folder itself, 1 an item directly in it, 2 deeper, -1 not
  // below it.
  static int getMyFilesLevel(const std::string& path);
  // out = b trimmed of blanks and line ends when that leaves text, else a
  // trimmed the same way.
  static void pickNonEmptyTrimmed(const std::string& a, std::string& out, const std::string& b);

  // The engine's normalised form of a local path (see above).
  static std::wstring normalisePath(const std::wstring& path);
  static std::string normalisePath(const std::string& path);

  // ---- file table: whole-row writers (0 or an error code) ----
  // Row of the record's path rewritten (SHARED from the path), else added.
  static int updateFileTableByPath(ErrorInfo& error, FileInfo& info);
  // Row of `path` rewritten with every column of the record, else the record added.
  static int updateFileTableForPath(ErrorInfo& error, const std::string& path, FileInfo& info);
  // Row of `oldPath` rewritten with every column of the record; nothing added.
  static int updateFileTableByOldPath(ErrorInfo& error, const std::string& oldPath, FileInfo& info);
  // Rows of the id rewritten with every column as held (SHARED from the path).
  static int updateFileTableById(int64_t id, ErrorInfo& error, FileInfo& info);
  // Row of the record's id rewritten as held, else the record added as held.
  static int updateFileTable(FileInfo& info, ErrorInfo& error);

  // ---- file table: writers of some columns ----
  // Re-keys the row of `path` to the id, else the row of the id to the path;
  // 7416 when neither exists.
  static int updateFileTableRecord(int64_t id, const std::string& path, int type, ErrorInfo& error);
  // Moves the row (oldPath, type) to newPath; 7416 when there is none.
  static int updateFileTableRecordByPath(const std::string& oldPath, const std::string& newPath, int type,
                                         ErrorInfo& error);
  static int clearFileChangeFlags(const std::string& path, ErrorInfo& error);
  static int setRowSyncedByPath(ErrorInfo& error, const std::string& path);
  static int updateShareFileInfoAuthority(const std::string& authority, int64_t fileId, ErrorInfo& error);
  // CHANGED "0", TAG and HASH_NEW empty, whatever the letter case of the keys.
  static void setSyncedValues(StringMap& values);
  static int updateDB(ErrorInfo& error, const std::string& table, const StringMap& values, const StringMap& where);
  static int updateDbFile(ErrorInfo& error, const StringMap& values, const StringMap& where);

  // ---- file table: readers ----
  static bool getFileRowByPath(const std::string& path, FileInfo& out);
  static bool getFileRowById(int64_t id, FileInfo& out);
  // The server id to use as the parent of a local path; -1 when unknown.
  static int64_t getParentIdForPath(const std::string& path);

  // ---- file table: deleters (0 when the store ran the delete) ----
  static int deleteFileRowByPath(const std::string& path, ErrorInfo& error);
  static int deleteFileRowByIdPath(int64_t id, const std::string& path, ErrorInfo& error);
  static int deleteFileRowByPathShared(const std::string& path, int shared, ErrorInfo& error);
  static int deleteFileRow(int64_t id, const std::string& path, int shared, ErrorInfo& error);

  // ---- file table: folder-wide routines ----
  static bool deleteFileRowsLike(const std::string& path, ErrorInfo& error);
  static int deleteFileRowsUnderPath(const std::string& path, ErrorInfo& error);
  static bool tagSubtreeDeletedInDb(const std::string& path);
  static int renameFolderInFileTable(const std::string& newDir, const std::string& oldDir, ErrorInfo& error);

  // ---- event table ----
  static int upsertEventRow(EventRecord& event);

  // ---- action queue ----
  // 0 queued, 7710 refused for its size, 7711 refused as an upload of a file
  // the engine may not read (both told, the error left at 0), 7704 on failure.
  static int addDbSync(const SyncAction& action, ErrorInfo& error);
  // Queues the action unless it matches a clean row; false only when queuing failed.
  static bool addDbSyncIfChanged(ErrorInfo& error, SyncAction& action, const FileInfo& local);
  static int actionDeleteLocalDB(const FileInfo& record, ErrorInfo& error);
  // Take every queued action of one table, in row order.
  static bool readSyncSmallRows(std::vector<SyncAction>& out);
  static bool readSyncBigRows(std::vector<SyncAction>& out);

  // ---- record ordering (stable; depth = separators of the normalised path) ----
  static bool isShallowerPath(const std::string& a, const std::string& b);
  static bool isDeeperPath(const std::string& a, const std::string& b);
  static bool isShallowerWidePath(const std::wstring& a, const std::wstring& b);
  static bool isShallowerWidePathText(const std::wstring& a, const std::wstring& b);
  static bool isShallowerFile(const FileInfo& a, const FileInfo& b);
  static bool isDeeperFile(const FileInfo& a, const FileInfo& b);
  static bool isShallowerOption(const SyncOptionRecord& a, const SyncOptionRecord& b);
  static void sortDeepestFirst(std::vector<FileInfo>& out, const std::vector<FileInfo>& in);
  static void sortShallowestFirst(std::vector<FileInfo>& out, const std::vector<FileInfo>& in);
  static void sortShallowestFirst(const std::list<FileInfo>& in, std::list<FileInfo>& out);
  // sortShallowestFirst of the records where they are, each depth reckoned once.
  static void sortShallowestFirstInPlace(std::vector<FileInfo>& records);
  static void sortPathsDeepestFirst(const std::list<std::string>& in, std::list<std::string>& out);

  // ---- server listings into records ----
  // Entry `index` of an own-files listing, filed below 我的文件.
  static bool parsePersonEntry(FileInfo& out, const Json::Value& reply, int index);
  // Entry `index` of a share listing, filed below the owner's or group's folder.
  static bool parseShareEntry(FileInfo& out, const Json::Value& reply, int index);
  // Files the selected entries of an own-files listing by id (full: the whole
  // listing; else the changes since a time).
  static void parsePersonListing(FileInfoMap& out, const Json::Value& reply, bool full);
  static void parseShareListing(FileInfoMap& userShares, FileInfoMap& groupFiles, const Json::Value& reply);
  // The same from a checked reply read entry by entry (a listing's text is
  // never held as one tree).
  static void parsePersonListing(FileInfoMap& out, JsonListing& listing, bool full);
  static void parseShareListing(FileInfoMap& userShares, FileInfoMap& groupFiles, JsonListing& listing);
  // The answer about one own file.
  static bool parseFileInfoReply(FileInfo& out, const Json::Value& reply);
  // The answer about one shared file: 0 found, 1 the server has no such item, -1 malformed.
  static int getSvrFileInfoShared(FileInfo& out, const Json::Value& reply);
  // The answer to a creation on the server in the area `sharedType`.
  static bool parseCreateFolderReply(const Json::Value& reply, int sharedType, FileInfo& out);
  // The "privilege" array of reply[member] joined with "|"; empty otherwise.
  static std::string joinPrivileges(const Json::Value& reply, const std::string& member);
  // The greatest "mtime" text among the entries of "files".
  static std::string getLatestMtime(const Json::Value& reply);
  static void nextSecondTimeText(const std::string& time, std::string& out);
  // Drops from a changes-since answer the entries the previous answer held.
  static void filterRepeatedListing(std::string& out, const std::string& reply, int& changed);
  static void clearLastListing();

  // ---- selective-sync options ----
  // Look-ups by a path relative to the sync root (or by server id): the
  // option, or -1 for no row, no option value or no store.
  static int getSyncOptionByPath(const std::string& path);
  static int getSyncOptionById(int64_t id);
  static bool hasSyncOption(const std::string& path);
  // 0 a row exists, 1 none does, -1 no store or a failed look-up.
  static int syncOptionExists(const std::string& path);
  static bool setSyncOption(const SyncOptionRecord& record);
  static bool loadSyncOptions(std::vector<SyncOptionRecord>& out);
  // The option paths of the share roots (rows with FILE_ID 0).
  static bool getShareRootOptionPaths(std::list<std::string>& out);
  // Unless forced, only a selected row is deleted (else 7703).
  static int deleteSyncOptionByPath(ErrorInfo& error, const std::string& optionPath, bool force);
  static int deleteSyncOptionById(ErrorInfo& error, int64_t id);
  static int deleteSyncOptionsUnderPath(ErrorInfo& error, const std::string& path);
  static int deleteSyncOptionsUnderId(int64_t id, ErrorInfo& error);
  // The row of a deleted local folder (of a file's folder for type 1).
  static int removeSyncOptionOfDir(const std::string& localPath, int itemType, ErrorInfo& error);
  // The first row of a folder new on the server; an existing choice stays.
  static bool applyDefaultSyncOption(int sharedType, const std::string& ownerName, int64_t id,
                                     const std::string& localPath, int itemType);
  // Reconciles the table with a full listing of own files or of shares.
  static void refreshSyncOptions(const std::vector<FileInfo>& listing, bool share);
  static void reconcileSyncOptions(const std::vector<SyncOptionRecord>& listed, const std::string& topName,
                                   const std::vector<SyncOptionRecord>& stored);

  // ---- server paths and the selection test ----
  // 0 selected, 1 not selected, -1 undecidable (without the walk only).
  static int isSyncPath(const std::string& path, int type, bool walk);
  // The path below its area root on the server ("docs/a.txt"), or empty.
  static void getServerPath(std::string& out, const std::string& path);
  static bool getSvrFilePath(std::string& root, const std::string& path, std::string& relative);

  // ---- record sets ----
  // TAG "delete" on every record of the set at or below the folder; each is
  // handed to the comparer (when given) to tag its file row as well.
  static void tagSubtreeDeleted(const std::string& path, FileInfoSet& set, TagJsonSink* comparer);

  // ---- server look-ups and deletions ----
  // The server's record of one own item.
  static bool getFileInfoFromServer(FileInfo& out, int64_t fileId);
  // The server's record of one shared item ("user", "group" or "no_shared"):
  // 0 found, 1 the server does not have it, -1 the request or answer failed.
  static int getSharedFileInfoFromServer(const std::string& shareWord, FileInfo& out, int64_t fileId);
  // Deletes one item on the server; errNo receives the answer's "errno". An
  // item without a server id (0 or below) counts as deleted.
  static bool deleteToServer(const std::string& localPath, int& errNo, int64_t fileId);
  // Deletes a folder and the rows below it on the server, deepest first, and
  // tidies the local side: unchanged files to the Trash, empty folders removed.
  static bool deleteToServerSubDir(const std::string& path);
  // Queues a server delete for every file row below a folder deleted locally.
  static int actionDeleteServerSubDir(const std::string& path, ErrorInfo& err);
  // Queues the local removal of a shared folder the server no longer has there.
  static int deleteSharedDirToLocal(const FileInfo& local);
  // Removes locally, deepest first, what the server deleted below a folder,
  // then the folder itself.
  static bool deleteLocalDeletedOnServer(ErrorInfo& err, const std::string& path, SyncHandlerHooks* handler);
  // The cancel test of every MD5 the engine computes: the engine is stopping.
  static bool isStopRequested(void* context);

  // ---- server folder operations ----
  // Makes sure every level of a local folder exists on the server.
  static bool createServerFolder(const std::string& path, SyncHandlerHooks* handler);
  static bool createOneServerFolder(const std::string& path, int64_t parentId, SyncHandlerHooks* handler);
  static bool requestCreateFile(const std::string& name, std::string& reply, int64_t parentId);
  // A renamed folder: the old subtree goes on the server, the new tree is
  // queued for creation.
  static bool renameFolderToServer(int64_t folderId, const std::string& newPath);
  static bool reCreateLocalFolderToServer(const std::string& path);

  // ---- notices and the size limit ----
  // The fields as one compact JSON object of strings, keys in byte order, one
  // line feed after it, handed to the registered callback on this thread.
  // The callback runs without the lock, so it may register another one.
  static void sendNotification(const StringMap& fields);
  // Registers the client's callback and its context together: a notice never
  // pairs one registration's callback with another's context.
  static void setNotifyTarget(EngineNotifyCallback callback, intptr_t context);
  // [ignore] size of the program folder's orva.ini; 102400000000 when the
  // file or the value is missing, not a whole number, or below 10240.
  static int64_t loadMaxFileSize();
};
