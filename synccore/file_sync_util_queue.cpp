// FileSyncUtil: the action queue. Every decision of the comparisons reaches
// the handler through ov_cm_sync_small (deletions and small files, taken
// first) or ov_cm_sync_big; a file at or above the size limit, and an upload
// of a file the engine may not read, are refused.
#include <json/json.h>

#include "include/i_param_manager.h"
#include "shared/common_method_util.h"
#include "shared/encode_util.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/fault_notice.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"
#include "synccore/local_faults.h"

using namespace file_sync_detail;

namespace {

// Returned by fail() together with its reason in ErrorInfo; kTooLarge below is returned by
// addDbSync without touching ErrorInfo.
constexpr int kQueueFailed = 7704;
constexpr int kTooLarge = 7710;

// Fills both fields of error and hands the same code back, so a caller can report and return in
// one statement.
int fail(ErrorInfo& error, const char* msg) {
  error.code = kQueueFailed;
  error.msg = msg;
  return kQueueFailed;
}

// Notice 37 or 38 for a file the engine will not transfer, then the file row
// of that path goes (its failure does not matter).
void refuseTooLarge(const SyncAction& action) {
  // Position SIDE_SERVER is taken as an upload (notice 37); every other position is taken as a
  // download (notice 38).
  const bool upload = action.position == SIDE_SERVER;
  // A download rename puts the file at new_file_path, so that path's row is deleted and named in
  // the notice; every other action uses file_path.
  const std::string& rawPath =
      !upload && action.action == ACTION_RENAME ? action.new_file_path : action.file_path;
  const std::string path = FileSyncUtil::normalisePath(rawPath);
  ErrorInfo ignored;
  // The row is deleted before the once-only test below, so every pass removes it again even when
  // no notice goes out.
  FileSyncUtil::deleteFileRowByPathShared(path, FileSyncUtil::getSharedType(path), ignored);
  // Every pass meets the file again: the user is told once for its size.
  if (!fault_notice::firstTime(fault_notice::tooLargeKey(upload ? 37 : 38, path, action.size))) return;
  StringMap fields;
  fields["type"] = NOTIFY_TRAY_MSG;
  fields["msg_id"] = upload ? "37" : "38";
  fields["msg"] = upload ? "文件超过最大限制(不能上传)" : "文件超过最大限制(不能下载)";
  fields["file_path"] = path;
  fields["size"] = StringUtil::int64ToString(action.size);
  fields["msg_time"] = CommonMethodUtil::getCurrentTimeString();
  FileSyncUtil::sendNotification(fields);
}

// An action that reads a local file to send it to the server.
bool uploadsLocalFile(const SyncAction& action) {
  // The action word is compared lower-cased, so "Create" and "CREATE" both match; only type 1 on
  // the server side qualifies.
  const std::string word = StringUtil::toLower(action.action);
  return action.position == SIDE_SERVER && action.type == 1 && (word == ACTION_CREATE || word == ACTION_MODIFY);
}

// The column is parsed as a 64-bit integer and then narrowed to 8 bits: the default "-1" becomes
// 255, and any value outside 0 to 255 wraps modulo 256.
uint8_t smallInt(const Json::Value& row, const char* key, const char* def) {
  return static_cast<uint8_t>(StringUtil::toInt64(rowText(row, key, def)));
}

int64_t bigInt(const Json::Value& row, const char* key, const char* def) {
  return StringUtil::toInt64(rowText(row, key, def));
}

// out is cleared first, so every false return leaves it empty.
bool readQueue(const char* table, std::vector<SyncAction>& out) {
  out.clear();
  if (m_s_db_manager_i == nullptr) return false;
  Json::Value* raw = nullptr;
  int code = 0;
  const bool ok = m_s_db_manager_i->getAllData(table, &raw, &code);
  Json::Value rows;
  // Whatever getAllData returned goes to takeRows before ok is tested, on failure as well as on
  // success.
  takeRows(m_s_db_manager_i, raw, rows);
  if (!ok) return false;
  // A null result counts as an empty queue: the loop runs zero times and true is returned with out
  // empty. Any other non-array result is a failure.
  if (!rows.isNull() && !rows.isArray()) return false;
  std::vector<SyncAction> actions;
  for (Json::ArrayIndex i = 0; i < rows.size(); ++i) {
    // A stop request abandons the read; rows parsed so far are discarded and out stays empty.
    if (syncStopFlag) return false;
    const Json::Value& row = rows[i];
    SyncAction a;
    a.file_id = bigInt(row, "file_id", "-1");
    a.parent_id = bigInt(row, "parent_id", "-1");
    a.new_file_id = bigInt(row, "new_file_id", "-1");
    a.new_parent_id = bigInt(row, "new_parent_id", "-1");
    a.type = smallInt(row, "type", "-1");
    a.new_type = smallInt(row, "new_type", "-1");
    a.confilict = smallInt(row, "confilict", "0");
    a.size = bigInt(row, "size", "0");
    a.file_path = rowText(row, "file_path", "");
    a.hash = rowText(row, "hash", "");
    a.new_file_path = rowText(row, "new_file_path", "");
    a.new_hash = rowText(row, "new_hash", "");
    a.action = rowText(row, "action", "");
    a.position = rowText(row, "position", "");
    actions.push_back(std::move(a));
  }
  // out is filled only after every row is parsed, so it is either the whole table or empty.
  out.swap(actions);
  return true;
}

}  // namespace

int FileSyncUtil::addDbSync(const SyncAction& action, ErrorInfo& error) {
  // Cleared first so a 0 return never carries an old error; the kTooLarge and kUnreadable returns
  // also leave it at 0.
  error.code = 0;
  error.msg.clear();
  if (m_s_param_manager_i == nullptr) return fail(error, "failed to addDbSync, m_s_param_manager_i == NULL");
  if (m_s_db_manager_i == nullptr) return fail(error, "failed to addDbSync, m_s_db_manager_i == NULL");
  int code = 0;
  // Deletions carry no content, so they skip the size and readability checks and always go to the
  // small queue.
  if (StringUtil::toLower(action.action) == ACTION_DELETE) {
    if (!m_s_db_manager_i->addSyncSmallItem(&action, &code)) {
      return fail(error, "failed to addDbSync, add sync small info error");
    }
    return 0;
  }
  // The limit itself is refused: with maxFileSize 100, a size of 100 is rejected. Only SIDE_SERVER
  // and SIDE_LOCAL positions raise a notice; any other position gets the code silently.
  if (action.size >= maxFileSize) {
    if (action.position == SIDE_SERVER || action.position == SIDE_LOCAL) refuseTooLarge(action);
    return kTooLarge;
  }
  // A file the engine may not read is not queued (it would wait in the
  // upload queue for good): told once, and tried again by every later pass.
  if (uploadsLocalFile(action)) {
    const std::string path = FileSyncUtil::normalisePath(action.file_path);
    if (local_faults::isUnreadableFile(path)) {
      local_faults::tellOnce(path, local_faults::kUnreadable);
      return local_faults::kUnreadable;
    }
    // A file that reads again has its recorded fault dropped before it is queued.
    local_faults::forget(path);
  }
  const int64_t smallLimit = m_s_param_manager_i->getCompBigSize();
  // The boundary value goes to the small queue: with a limit of 1024, size 1024 is small and 1025
  // is big.
  if (action.size <= smallLimit) {
    if (!m_s_db_manager_i->addSyncSmallItem(&action, &code)) {
      return fail(error, "failed to addDbSync, add sync small info error");
    }
  } else if (!m_s_db_manager_i->addSyncBigItem(&action, &code)) {
    return fail(error, "failed to addDbSync, add sync big info error");
  }
  return 0;
}

// True both when nothing had to be queued and when addDbSync returned 0; any other code, kTooLarge
// included, gives false.
bool FileSyncUtil::addDbSyncIfChanged(ErrorInfo& error, SyncAction& action, const FileInfo& local) {
  const std::string actionPath = StringUtil::toLower(FileSyncUtil::normalisePath(action.file_path));
  const std::string rowPath = StringUtil::toLower(FileSyncUtil::normalisePath(local.file_path));
  // Paths and hashes are compared case-insensitively, paths after normalising; ids, type and size
  // must match exactly.
  const bool same = action.file_id == local.file_id && actionPath == rowPath &&
                    action.parent_id == local.parent_id && action.type == local.type &&
                    StringUtil::toLower(action.hash) == StringUtil::toLower(hashText(local.hash_old)) &&
                    action.size == local.size;
  // Even an identical action is queued when the row still has a pending change: CHANGED non-zero,
  // a TAG set, or a non-empty new hash.
  if (same && local.changed == 0 && local.tag.empty() && hashText(local.hash_new).empty()) return true;
  return addDbSync(action, error) == 0;
}

int FileSyncUtil::actionDeleteLocalDB(const FileInfo& record, ErrorInfo& error) {
  // Built with position SIDE_LOCAL_DB; being a delete, addDbSync puts it straight into the small
  // queue.
  const SyncAction action = deleteActionOf(record, SIDE_LOCAL_DB, 0);
  const int rc = addDbSync(action, error);
  LogStream line;
  line << (rc != 0 ? "actionDeleteLocalDB 出错:" : "actionDeleteLocalDB 成功:") << rc << ",info: " << action.action
       << "," << action.position << "," << action.file_id << "," << action.file_path << ","
       << static_cast<int>(action.type);
  if (rc != 0) {
    fileSyncLog().error(line, __LINE__, __FILE__);
    // error.code is preferred; when addDbSync returned a code without filling error, rc itself is
    // returned.
    return error.code != 0 ? error.code : rc;
  }
  fileSyncLog().debug(line, __LINE__, __FILE__);
  return 0;
}

// Both readers share readQueue and differ only in the table they read.
bool FileSyncUtil::readSyncSmallRows(std::vector<SyncAction>& out) { return readQueue(kSyncSmallTable, out); }

bool FileSyncUtil::readSyncBigRows(std::vector<SyncAction>& out) { return readQueue(kSyncBigTable, out); }
