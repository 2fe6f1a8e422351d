#pragma once
// The executors of the queued actions whose side is "server" or "local", and
// the building blocks they share: the upload and download starts with their
// current-content checks, the rewrite of a file row from the server's record
// and the conflict copy.
//
// Each executor first compares the action's kind and side with its own, with
// letter case (another pair does nothing and gives false). The result tells
// whether the action was carried out; effects already made stay when a later
// step fails. Every path an action names must lie below one of the three
// areas of the sync root and hold no empty, "." or ".." component: any other
// action is refused and logged before anything is touched.
//
// They run on the handler task's thread, one action at a time. The context
// value (the handler task) is handed to the hooked file operations and the
// server folder operations, so that the handler's hooks run around them.
#include <cstdint>
#include <string>

#include "include/file_info.h"

class SyncHandlerHooks;
struct SyncItemPair;

class SyncExecutors {
 public:
  explicit SyncExecutors(intptr_t context) : context_(context) {}

  // ---- "server": the server follows a local change ----
  bool addServer(SyncAction& action);
  bool modifyServer(SyncAction& action);
  bool deleteServer(SyncAction& action);
  bool renameServer(SyncAction& action);
  // Without a kind check; addServer, deleteToServer and renameServer use them.
  bool createToServer(SyncAction& action);
  bool deleteToServer(SyncAction& action);

  // ---- "local": the sync folder follows the server ----
  bool addLocal(SyncAction& action);
  bool modifyLocal(SyncAction& action);
  bool deleteLocal(SyncAction& action);
  bool renameLocal(SyncAction& action);

  // ---- building blocks ----
  // Hands a local file to the upload manager; true when queued or nothing is
  // to be done (the server holds the content, or the path may not be uploaded).
  bool uploadLocalFile(FileInfo& info);
  // The record has a server id and an MD5, and the local file holds that MD5.
  bool isServerFileCurrent(const FileInfo& info);
  // The area, depth, id and parent id of the record's path allow an upload.
  bool isUploadPathValid(const FileInfo& info);
  // Hands a server file to the download manager unless the local file
  // already holds the record's content (then the row is set to synced).
  bool downloadServerFile(FileInfo& info);
  bool isLocalFileCurrent(const FileInfo& info);
  // Rewrites the file row of the action's path from the server's record.
  bool updateLocalRecordFromServer(const SyncAction& action, int sharedType);
  // Keeps both sides: the local file (or a folder that took its place) moves
  // to its conflict copy, which is uploaded as new, and the server item is
  // fetched.
  bool resolveConflict(const SyncItemPair& pair);
  // Moves the local file at `path` to its conflict copy beside it and hands
  // the copy to the upload as a new server file; the path is then free for
  // the server's content. False when the file could not be moved or the
  // upload not started.
  bool keepConflictCopy(const std::string& path);
  // The same for a folder: the copy and everything in it are recorded as new
  // local items, which the next pass uploads.
  bool keepFolderConflictCopy(const std::string& path);

 private:
  SyncHandlerHooks* hooks() const;
  // The size guards: false after the row of `path` is removed (uploads and
  // downloads) or kept (conflicts) and the notice sent.
  bool uploadFits(const std::string& path, int64_t size);
  bool downloadFits(const std::string& path, int64_t size);
  bool conflictFits(const std::string& path, int64_t size);
  // A conflict flag other than 0 decides the action: 1 keeps both sides
  // (within the size limit, guarded on `guardPath`), anything else gives
  // false. True when it decided, with its result in `result`.
  bool handleConflict(const SyncAction& action, const std::string& guardPath, bool& result);
  // Makes sure the folder exists on the server; the own-files top folder
  // is the user's root there and always does.
  bool ensureServerFolder(const std::string& folder);
  // What remains of a folder the server deleted once the deleted records
  // were taken out: files holding the last synchronised content go to the
  // Trash and emptied folders go; anything else stays, with the folders that
  // hold it, recorded as new local items for the next pass to upload. Own
  // files only; true when the folder is gone.
  bool removeDeletedFolder(const std::string& path);
  // Gives a server file the name and folder of its local copy in one rename
  // request (none when it has them already), writes the row and uploads the
  // content when that changed too. False, with nothing changed on the
  // server, when the server does not have the item or refuses the request.
  bool renameFileOnServer(SyncAction& action);
  // Renames the local item at `path` to its conflict name beside it, as the
  // engine's own change that the file watcher disregards; the new path in
  // `copyPath`.
  bool moveAside(const std::string& path, std::string& copyPath);
  // A local rename that never replaces what is at the target.
  bool renameWithFilter(const std::string& from, const std::string& to);

  intptr_t context_;
};

// The action's paths lie below an area of the sync root, component by
// component plain names (see above).
bool isActionPathSafe(const SyncAction& action);
