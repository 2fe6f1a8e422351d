#pragma once
// Helpers shared by the source files of FileSyncUtil (not part of its interface).
#include <cstdint>
#include <string>

#include <json/json.h>

#include "include/file_info.h"
#include "include/i_local_store.h"

class LogWriter;

// The engine's writer "filesync" (engine_globals.cpp).
LogWriter& fileSyncLog();

namespace file_sync_detail {

// Table and column names of the local store.
extern const char* const kFileTable;
extern const char* const kEventTable;
extern const char* const kSyncSmallTable;
extern const char* const kSyncBigTable;

// Copies a store result into `out` and hands the store's result back at
// once. A null result gives a null `out` (no row).
void takeRows(ILocalStore* store, Json::Value*& rows, Json::Value& out);
// A result that holds at least one row.
bool hasRows(const Json::Value& rows);
// findItems on a table: true when the look-up ran; `out` holds the copied rows.
bool findRows(ILocalStore* store, const std::string& table, const StringMap& where, Json::Value& out,
              int& code);

// A hash field as text (up to its NUL, at most 32 characters).
std::string hashText(const char (&hash)[33]);

// The "delete" action of a record on one side: its id, path, type, parent
// and last synchronised MD5, no conflict.
SyncAction deleteActionOf(const FileInfo& record, const std::string& position, int64_t size);

// Every column of the file table from the record, SHARED as given.
StringMap fileColumns(const FileInfo& info, const std::string& shared);

// At most the first 2048 bytes of a text for a log line, with the length of
// the whole when it is cut: a server's reply can be many megabytes.
std::string logExcerpt(const std::string& text);

// A row member as text (numbers as decimal text, texts exactly as stored);
// `def` when missing, null or empty.
std::string rowText(const Json::Value& row, const char* key, const char* def);

// The option path of a text relative to the sync root: CR, LF and "/"
// trimmed off both ends, "/" in front ("我的文件/docs/" gives "/我的文件/docs").
std::string optionPathOf(const std::string& text);
// The part of a local path below the sync root (the whole path when the
// root does not occur in it), outer separators trimmed.
std::string relativeToRoot(const std::string& path);

// Compact JSON as the client reads it: no blanks, members in byte order of
// their keys, UTF-8 kept as it is, one line feed at the end.
std::string compactJson(const Json::Value& value);

// The writer of the engine's log "filesync" (made at load, engine_globals.h).
using ::fileSyncLog;

}  // namespace file_sync_detail
