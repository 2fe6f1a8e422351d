#pragma once
#include <cerrno>

// Failure codes of the download service (TransferErrorCodes, the 755x-757x
// range of the transfer library). They travel as "err_code" in the download
// progress texts and through the services' int* error-code arguments.
enum TransferErrorCodes {
  FL_DOWNLOAD_ERROR = 7551,               // server look-up failed without a code of its own, or file id 0
  FL_DOWNLOAD_HTTP_STATUS_ERROR = 7552,   // a transfer ended with a status other than 200/206 and no body
  FL_DOWNLOAD_TEMPFILE_ERROR = 7553,      // the work file cannot be opened for writing
  FL_DOWNLOAD_NO_TASK = 7554,             // no task is registered for the download's key
  FL_DOWNLOAD_FILEPATH_ERROR = 7555,      // look-up by path: empty path
  FL_DOWNLOAD_FILEID_ERROR = 7556,        // look-up by id: id 0
  FL_DOWNLOAD_FILEINFO_ERROR = 7557,      // the server record cannot be read
  FL_DOWNLOAD_MD5_ERROR = 7558,           // the received bytes do not have the server's MD5
  FL_DOWNLOAD_SAVEPATH_ERROR = 7559,      // pause/cancel: empty save path
  FL_DOWNLOAD_TEMPPATH_ERROR = 7560,      // the work-file path came out empty
  FL_DOWNLOAD_OPEN_TEMP_ERROR = 7562,     // block download: the temp file cannot be opened or made
  FL_DOWNLOAD_LOAD_BLOCK_ERROR = 7563,    // block download: the state file cannot be loaded
  FL_DOWNLOAD_CREATE_BLOCK_ERROR = 7564,  // block download: the state file cannot be created
  FL_DOWNLOAD_BLOCKINFO_ERROR = 7565,     // "/blocks/meta": the reply check failed
  FL_DOWNLOAD_IS_FOLDER = 7566,           // the save path or the server record is a folder
  FL_DOWNLOAD_MKDIR_ERROR = 7567,         // the target's folder cannot be created
  FL_DOWNLOAD_RENAME_ERROR = 7568,        // the work file cannot be moved onto the target (the target stays as it was)
  FL_DOWNLOAD_WRITE_ERROR = 7570,         // writing the work file failed
  FL_DOWNLOAD_TARGET_CHANGED = 7571,      // the target changed while the download ran (it stays as the user left it)
  FL_DOWNLOAD_NO_SPACE = 7572,            // the disk (or the user's quota) has no room for the work file or the target
  FL_DOWNLOAD_LINK_REFUSED = 7573,        // a symbolic link is on the target's way below the sync folder (nothing is written)
};

// `code`, or FL_DOWNLOAD_NO_SPACE when the system's error says the disk is
// full: that failure is the user's to mend and is retried once there is room.
inline int downloadErrorOf(int code, int systemError) {
  return systemError == ENOSPC || systemError == EDQUOT ? FL_DOWNLOAD_NO_SPACE : code;
}
