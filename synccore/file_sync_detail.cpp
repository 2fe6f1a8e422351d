// Helpers shared by the source files of FileSyncUtil.
#include "synccore/file_sync_detail.h"

#include <cstring>

#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_util.h"

namespace file_sync_detail {

// The store's table names, passed to findItems and the other store calls as they stand.
const char* const kFileTable = "ov_cm_file";
const char* const kEventTable = "ov_cm_event";
const char* const kSyncSmallTable = "ov_cm_sync_small";
const char* const kSyncBigTable = "ov_cm_sync_big";

void takeRows(ILocalStore* store, Json::Value*& rows, Json::Value& out) {
  // `out` is reset first, so a null result leaves a null value rather than whatever the caller
  // held.
  out = Json::Value();
  if (rows == nullptr) return;
  // Taken over, not copied (one heap serves every library here): a large
  // result is never held twice.
  out.swap(*rows);
  // After the swap, the store's result holds only the former value of `out`. It is freed here, and
  // `rows` is cleared so the caller's pointer no longer names it.
  store->freeResult(&rows);
  rows = nullptr;
}

bool hasRows(const Json::Value& rows) { return rows.isArray() && rows.size() > 0; }

// The store's result is handed back whether or not the look-up ran. A failed look-up leaves `out`
// null even if the store produced rows.
bool findRows(ILocalStore* store, const std::string& table, const StringMap& where, Json::Value& out,
              int& code) {
  Json::Value* rows = nullptr;
  code = 0;
  const bool ok = store->findItems(table, where, &rows, &code);
  takeRows(store, rows, out);
  if (!ok) out = Json::Value();
  return ok;
}

// strnlen stops at 32, so a field with no NUL yields exactly 32 characters; "abc" followed by a
// NUL yields "abc".
std::string hashText(const char (&hash)[33]) { return std::string(hash, strnlen(hash, 32)); }

SyncAction deleteActionOf(const FileInfo& record, const std::string& position, int64_t size) {
  SyncAction action;
  action.file_id = record.file_id;
  action.file_path = record.file_path;
  action.type = record.type;
  action.parent_id = record.parent_id;
  action.hash = hashText(record.hash_old);
  action.action = "delete";
  action.position = position;
  action.confilict = 0;
  action.size = size;
  return action;
}

// Every value is text: the enum fields are cast to int before conversion, the hashes are cut at
// their NUL, and M_TIME is written by formatTime.
StringMap fileColumns(const FileInfo& info, const std::string& shared) {
  StringMap m;
  m["FILE_ID"] = StringUtil::int64ToString(info.file_id);
  m["FILE_PATH"] = info.file_path;
  m["PARENT_ID"] = StringUtil::int64ToString(info.parent_id);
  m["SHARED"] = shared;
  m["OWNER"] = info.owner;
  m["TYPE"] = StringUtil::int64ToString(static_cast<int>(info.type));
  m["ATTRIBUTE"] = info.attribute;
  m["SIZE"] = StringUtil::int64ToString(info.size);
  m["HASH_OLD"] = hashText(info.hash_old);
  m["HASH_NEW"] = hashText(info.hash_new);
  m["TAG"] = info.tag;
  m["M_TIME"] = FileFolderUtil::formatTime(info.mtime);
  m["AUTHORITY"] = info.authority;
  m["SCAN"] = StringUtil::int64ToString(static_cast<int>(info.scan));
  m["CHANGED"] = StringUtil::int64ToString(static_cast<int>(info.changed));
  return m;
}

// A row that is not an object, a missing member or an empty text all give `def`. A number such as
// 5 gives "5" through jsonToString, with `def` as its fallback.
std::string rowText(const Json::Value& row, const char* key, const char* def) {
  if (!row.isObject() || !row.isMember(key)) return def;
  const Json::Value& v = row[key];
  // Texts as stored: a blank at the end of a name belongs to it.
  if (v.isString()) return v.asString().empty() ? std::string(def) : v.asString();
  return EncodeUtil::jsonToString(v, def);
}

std::string optionPathOf(const std::string& text) {
  return "/" + EncodeUtil::wideToUtf8(StringUtil::trim(EncodeUtil::utf8ToWide(text), L"\r\n/"));
}

std::string relativeToRoot(const std::string& path) {
  const std::wstring clean = FileSyncUtil::normalisePath(EncodeUtil::utf8ToWide(path));
  const std::wstring root = FileSyncUtil::normalisePath(engineSyncRoot);
  if (root.empty()) return EncodeUtil::wideToUtf8(clean);
  // The comparison here keeps letter case, unlike isInside. With root "/r/sync", "/r/sync/我的文件/a/"
  // gives "我的文件/a" and "/r/sync" itself gives "".
  if (clean == root) return std::string();
  const std::wstring prefix = root.back() == L'/' ? root : root + L"/";
  if (clean.compare(0, prefix.size(), prefix) != 0) return EncodeUtil::wideToUtf8(clean);
  return EncodeUtil::wideToUtf8(StringUtil::trim(clean.substr(prefix.size()), L"\r\n/"));
}

std::string compactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value) + "\n";
}

// A 5000-byte text gives its first 2048 bytes followed by "...(5000 bytes)".
std::string logExcerpt(const std::string& text) {
  const size_t kMax = 2048;
  if (text.size() <= kMax) return text;
  return text.substr(0, kMax) + "...(" + std::to_string(text.size()) + " bytes)";
}

}  // namespace file_sync_detail
