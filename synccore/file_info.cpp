// FileInfo::fromFileRow: a row of the file table back into a record.
#include <json/json.h>

#include "include/file_info.h"
#include "include/i_local_store.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/string_util.h"
#include "synccore/file_sync_util.h"

namespace {

// The member as text; `def` when it is missing or null. A stored text comes
// back exactly: a blank at the end of a path belongs to the name.
std::string memberText(const Json::Value& row, const char* key, const std::string& def) {
  const Json::Value& v = row[key];
  if (v.isNull()) return def;
  if (v.isString()) return v.asString();
  return EncodeUtil::jsonToString(v);
}

void readHash(char (&field)[33], const Json::Value& row, const char* key) {
  const Json::Value& v = row[key];
  if (v.isNull()) return;  // stays all zero
  FileInfo::setHash(field, EncodeUtil::jsonToString(v));
}

// The column's text; `def` for SQL NULL.
std::string columnText(const FileRowView& row, FileRowView::Column c, const char* def) {
  const FileRowView::Text& t = row[c];
  return t.null ? std::string(def) : std::string(t.value);
}

// A stored text as jsonToString reads a JSON text: blanks and line ends trimmed.
std::string trimmedColumn(const FileRowView& row, FileRowView::Column c) {
  return StringUtil::trim(std::string(row[c].value), " \r\n");
}

}  // namespace

bool FileInfo::fromFileRow(FileInfo& out, const Json::Value& rows, int index) {
  out.reset();
  if (index < 0 || !rows.isArray() || static_cast<Json::ArrayIndex>(index) >= rows.size()) return false;
  const Json::Value& row = rows[static_cast<Json::ArrayIndex>(index)];
  if (!row.isObject()) return false;  // not a row

  out.file_id = StringUtil::toInt64(memberText(row, "file_id", "-1"));
  out.parent_id = StringUtil::toInt64(memberText(row, "parent_id", "-1"));
  out.type = static_cast<uint8_t>(StringUtil::toInt64(memberText(row, "type", "-1")));
  out.file_path = memberText(row, "file_path", "");
  out.attribute = memberText(row, "attribute", "");
  out.authority = memberText(row, "authority", "");
  out.owner = memberText(row, "owner", "");
  out.tag = memberText(row, "tag", "");
  out.changed = static_cast<uint8_t>(StringUtil::toInt64(memberText(row, "changed", "0")));
  out.scan = static_cast<uint8_t>(StringUtil::toInt64(memberText(row, "scan", "0")));
  out.size = StringUtil::toInt64(memberText(row, "size", "0"));
  const Json::Value& time = row["m_time"];
  out.mtime = time.isNull() ? 0 : FileFolderUtil::parseTime(EncodeUtil::jsonToString(time));
  readHash(out.hash_new, row, "hash_new");
  readHash(out.hash_old, row, "hash_old");

  const int shared = FileSyncUtil::getSharedType(out.file_path);
  out.shared = (shared >= 0 && shared <= 2) ? static_cast<uint8_t>(shared) : 255;
  return true;
}

// The rows of the JSON slots carry the same texts, so a record read either way
// is the same (see the JSON form above).
void FileInfo::fromFileRow(FileInfo& out, const FileRowView& row) {
  typedef FileRowView V;
  out.reset();
  out.file_id = StringUtil::toInt64(columnText(row, V::FILE_ID, "-1"));
  out.parent_id = StringUtil::toInt64(columnText(row, V::PARENT_ID, "-1"));
  out.type = static_cast<uint8_t>(StringUtil::toInt64(columnText(row, V::TYPE, "-1")));
  out.file_path = columnText(row, V::FILE_PATH, "");
  out.attribute = columnText(row, V::ATTRIBUTE, "");
  out.authority = columnText(row, V::AUTHORITY, "");
  out.owner = columnText(row, V::OWNER, "");
  out.tag = columnText(row, V::TAG, "");
  out.changed = static_cast<uint8_t>(StringUtil::toInt64(columnText(row, V::CHANGED, "0")));
  out.scan = static_cast<uint8_t>(StringUtil::toInt64(columnText(row, V::SCAN, "0")));
  out.size = StringUtil::toInt64(columnText(row, V::SIZE, "0"));
  out.mtime = row[V::M_TIME].null ? 0 : FileFolderUtil::parseTime(trimmedColumn(row, V::M_TIME));
  if (!row[V::HASH_NEW].null) FileInfo::setHash(out.hash_new, trimmedColumn(row, V::HASH_NEW));
  if (!row[V::HASH_OLD].null) FileInfo::setHash(out.hash_old, trimmedColumn(row, V::HASH_OLD));

  const int shared = FileSyncUtil::getSharedType(out.file_path);
  out.shared = (shared >= 0 && shared <= 2) ? static_cast<uint8_t>(shared) : 255;
}
