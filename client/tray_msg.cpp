/*
 * One constant table holds a row per tray message id, and trayMsgInfo finds a row by position
 * after a range check, id 1 at index 0. The lookup never reads a row's id field, so the table
 * order must match the enum order; the static_assert checks only the row count.
 */
#include "client/tray_msg.h"

#include <QtGlobal>

namespace {

using S = TrayMsgSize;
using M = TrayMsgMark;

// QT_TRANSLATE_NOOP only marks each text for extraction under CSyncActionView, so the row keeps
// the untranslated source text. Five rows carry the error number: the two transfer failures, the
// two running transfers and not enough upload space. The two running transfers set the path's
// mark, and their completed and failure rows clear it. Empty-file rows use Zero as their size;
// directory, delete, finished and not-found rows use None; transfer, file rename, modify and
// size-limit rows use Formatted.
const TrayMsgInfo kTable[] = {
    {MSG_SYNC_FINISHED, QT_TRANSLATE_NOOP("CSyncActionView", "sync finished"), false, S::None, M::None},
    {MSG_DOWNLOAD_COMPLETED, QT_TRANSLATE_NOOP("CSyncActionView", "download completed"), false, S::Formatted, M::Clear},
    {MSG_DOWNLOAD_FAILURE, QT_TRANSLATE_NOOP("CSyncActionView", "download failure"), true, S::Formatted, M::Clear},
    {MSG_DOWNLOADING, QT_TRANSLATE_NOOP("CSyncActionView", "downloading"), true, S::Formatted, M::Set},
    {MSG_UPLOAD_COMPLETED, QT_TRANSLATE_NOOP("CSyncActionView", "upload completed"), false, S::Formatted, M::Clear},
    {MSG_UPLOAD_FAILURE, QT_TRANSLATE_NOOP("CSyncActionView", "upload failure"), true, S::Formatted, M::Clear},
    {MSG_UPLOADING, QT_TRANSLATE_NOOP("CSyncActionView", "uploading"), true, S::Formatted, M::Set},
    {MSG_CREATE_LOCAL_DIR_SUCCESS, QT_TRANSLATE_NOOP("CSyncActionView", "create local dir success"), false, S::None, M::None},
    {MSG_CREATE_LOCAL_DIR_FAILURE, QT_TRANSLATE_NOOP("CSyncActionView", "create local dir failure"), false, S::None, M::None},
    {MSG_CREATE_LOCAL_EMPTY_FILE_SUCCESS, QT_TRANSLATE_NOOP("CSyncActionView", "create local empty file success"), false, S::Zero, M::None},
    {MSG_CREATE_LOCAL_EMPTY_FILE_FAILURE, QT_TRANSLATE_NOOP("CSyncActionView", "create local empty file failure"), false, S::Zero, M::None},
    {MSG_CREATE_SERVER_DIR_SUCCESS, QT_TRANSLATE_NOOP("CSyncActionView", "create server dir success"), false, S::None, M::None},
    {MSG_CREATE_SERVER_DIR_FAILURE, QT_TRANSLATE_NOOP("CSyncActionView", "create server dir failure"), false, S::None, M::None},
    {MSG_CREATE_SERVER_EMPTY_FILE_SUCCESS, QT_TRANSLATE_NOOP("CSyncActionView", "create server empty file success"), false, S::Zero, M::None},
    {MSG_CREATE_SERVER_EMPTY_FILE_FAILURE, QT_TRANSLATE_NOOP("CSyncActionView", "create server empty file failure"), false, S::Zero, M::None},
    {MSG_DELETE_LOCAL_DIR_SUCCESS, QT_TRANSLATE_NOOP("CSyncActionView", "delete local dir success"), false, S::None, M::None},
    {MSG_DELETE_LOCAL_DIR_FAILURE, QT_TRANSLATE_NOOP("CSyncActionView", "delete local dir failure"), false, S::None, M::None},
    {MSG_DELETE_LOCAL_FILE_SUCCESS, QT_TRANSLATE_NOOP("CSyncActionView", "delete local file success"), false, S::None, M::None},
    {MSG_DELETE_LOCAL_FILE_FAILURE, QT_TRANSLATE_NOOP("CSyncActionView", "delete local file failure"), false, S::None, M::None},
    {MSG_DELETE_SERVER_DIR_SUCCESS, QT_TRANSLATE_NOOP("CSyncActionView", "delete server dir success"), false, S::None, M::None},
    {MSG_DELETE_SERVER_DIR_FAILURE, QT_TRANSLATE_NOOP("CSyncActionView", "delete server dir failure"), false, S::None, M::None},
    {MSG_DELETE_SERVER_FILE_SUCCESS, QT_TRANSLATE_NOOP("CSyncActionView", "delete server file success"), false, S::None, M::None},
    {MSG_DELETE_SERVER_FILE_FAILURE, QT_TRANSLATE_NOOP("CSyncActionView", "delete server file failure"), false, S::None, M::None},
    {MSG_RENAME_LOCAL_DIR_SUCCESS, QT_TRANSLATE_NOOP("CSyncActionView", "rename local dir success"), false, S::None, M::None},
    {MSG_RENAME_LOCAL_DIR_FAILURE, QT_TRANSLATE_NOOP("CSyncActionView", "rename local dir failure"), false, S::None, M::None},
    {MSG_RENAME_LOCAL_FILE_SUCCESS, QT_TRANSLATE_NOOP("CSyncActionView", "rename local file success"), false, S::Formatted, M::None},
    {MSG_RENAME_LOCAL_FILE_FAILURE, QT_TRANSLATE_NOOP("CSyncActionView", "rename local file failure"), false, S::Formatted, M::None},
    {MSG_RENAME_SERVER_DIR_SUCCESS, QT_TRANSLATE_NOOP("CSyncActionView", "rename server dir success"), false, S::None, M::None},
    {MSG_RENAME_SERVER_DIR_FAILURE, QT_TRANSLATE_NOOP("CSyncActionView", "rename server dir failure"), false, S::None, M::None},
    {MSG_RENAME_SERVER_FILE_SUCCESS, QT_TRANSLATE_NOOP("CSyncActionView", "rename server file success"), false, S::Formatted, M::None},
    {MSG_RENAME_SERVER_FILE_FAILURE, QT_TRANSLATE_NOOP("CSyncActionView", "rename server file failure"), false, S::Formatted, M::None},
    {MSG_MODIFY_LOCAL_FILE_SUCCESS, QT_TRANSLATE_NOOP("CSyncActionView", "modify local file success"), false, S::Formatted, M::None},
    {MSG_MODIFY_LOCAL_FILE_FAILURE, QT_TRANSLATE_NOOP("CSyncActionView", "modify local file failure"), false, S::Formatted, M::None},
    {MSG_MODIFY_SERVER_FILE_SUCCESS, QT_TRANSLATE_NOOP("CSyncActionView", "modify server file success"), false, S::Formatted, M::None},
    {MSG_MODIFY_SERVER_FILE_FAILURE, QT_TRANSLATE_NOOP("CSyncActionView", "modify server file failure"), false, S::Formatted, M::None},
    {MSG_FILE_SIZE_EXCEEDS_LIMIT, QT_TRANSLATE_NOOP("CSyncActionView", "file size exceeds the maximum limit"), false, S::Formatted, M::None},
    {MSG_FILE_SIZE_EXCEEDS_LIMIT_NOT_UPLOAD, QT_TRANSLATE_NOOP("CSyncActionView", "file size exceeds the maximum limit not upload"), false, S::Formatted, M::None},
    {MSG_FILE_SIZE_EXCEEDS_LIMIT_NOT_DOWNLOAD, QT_TRANSLATE_NOOP("CSyncActionView", "file size exceeds the maximum limit not download"), false, S::Formatted, M::None},
    {MSG_UPLOAD_NOT_ENOUGH_SPACE, QT_TRANSLATE_NOOP("CSyncActionView", "upload file not enough space"), true, S::Formatted, M::None},
    {MSG_SYNC_FILES_NOT_FOUND, QT_TRANSLATE_NOOP("CSyncActionView", "files not found, nothing deleted on the server"), false, S::None, M::None},
};
// Adding an id without a row, or a row without an id, stops the build; MSG_LAST is 40, the last
// id.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == MSG_LAST, "one entry an id");

}  // namespace

// For example, id 4 gives kTable[3], the downloading row, while 0, negative ids and 41 give null.
const TrayMsgInfo* trayMsgInfo(int id) {
  if (id < 1 || id > MSG_LAST) return nullptr;
  return &kTable[id - 1];
}
