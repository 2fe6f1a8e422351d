#pragma once
// TrayMsgId: the message ids of "tray_msg" notifications and what the client
// makes of each: the action text of its activity row (translated in the
// context CSyncActionView), whether the row carries the error number, which
// size it shows and how it changes the path's in-progress mark.
enum TrayMsgId {
  MSG_SYNC_FINISHED = 1,
  MSG_DOWNLOAD_COMPLETED,
  MSG_DOWNLOAD_FAILURE,
  MSG_DOWNLOADING,
  MSG_UPLOAD_COMPLETED,
  MSG_UPLOAD_FAILURE,
  MSG_UPLOADING,
  MSG_CREATE_LOCAL_DIR_SUCCESS,
  MSG_CREATE_LOCAL_DIR_FAILURE,
  MSG_CREATE_LOCAL_EMPTY_FILE_SUCCESS,
  MSG_CREATE_LOCAL_EMPTY_FILE_FAILURE,
  MSG_CREATE_SERVER_DIR_SUCCESS,
  MSG_CREATE_SERVER_DIR_FAILURE,
  MSG_CREATE_SERVER_EMPTY_FILE_SUCCESS,
  MSG_CREATE_SERVER_EMPTY_FILE_FAILURE,
  MSG_DELETE_LOCAL_DIR_SUCCESS,
  MSG_DELETE_LOCAL_DIR_FAILURE,
  MSG_DELETE_LOCAL_FILE_SUCCESS,
  MSG_DELETE_LOCAL_FILE_FAILURE,
  MSG_DELETE_SERVER_DIR_SUCCESS,
  MSG_DELETE_SERVER_DIR_FAILURE,
  MSG_DELETE_SERVER_FILE_SUCCESS,
  MSG_DELETE_SERVER_FILE_FAILURE,
  MSG_RENAME_LOCAL_DIR_SUCCESS,
  MSG_RENAME_LOCAL_DIR_FAILURE,
  MSG_RENAME_LOCAL_FILE_SUCCESS,
  MSG_RENAME_LOCAL_FILE_FAILURE,
  MSG_RENAME_SERVER_DIR_SUCCESS,
  MSG_RENAME_SERVER_DIR_FAILURE,
  MSG_RENAME_SERVER_FILE_SUCCESS,
  MSG_RENAME_SERVER_FILE_FAILURE,
  MSG_MODIFY_LOCAL_FILE_SUCCESS,
  MSG_MODIFY_LOCAL_FILE_FAILURE,
  MSG_MODIFY_SERVER_FILE_SUCCESS,
  MSG_MODIFY_SERVER_FILE_FAILURE,
  MSG_FILE_SIZE_EXCEEDS_LIMIT,
  MSG_FILE_SIZE_EXCEEDS_LIMIT_NOT_UPLOAD,
  MSG_FILE_SIZE_EXCEEDS_LIMIT_NOT_DOWNLOAD,
  MSG_UPLOAD_NOT_ENOUGH_SPACE,
  // The scan found the sync folder's files gone (a folder missing, a disk
  // not mounted) and deleted nothing on the server: also a tray bubble.
  MSG_SYNC_FILES_NOT_FOUND,
  MSG_LAST = MSG_SYNC_FILES_NOT_FOUND
};

enum class TrayMsgSize { None, Formatted, Zero };
enum class TrayMsgMark { None, Set, Clear };

struct TrayMsgInfo {
  int id;
  const char* actionText;  // source text, context CSyncActionView
  bool withErrno;
  TrayMsgSize size;
  TrayMsgMark mark;
};

// The entry of an id from 1 to MSG_LAST; null for any other id.
const TrayMsgInfo* trayMsgInfo(int id);
