#pragma once
// Words of the own-files decisions shared by the comparer's source files
// (not part of its interface).
#include <string>

#include "include/file_info.h"

namespace person_comp_detail {

// Tag or status against a word, ASCII case ignored.
bool sameWord(const std::string& text, const std::string& word);
// A local MD5 against another hash, case ignored; an empty local MD5 (none
// known, or none computable) equals nothing.
bool sameHash(const std::string& localMd5, const std::string& other);
// Two stored paths, ASCII case ignored.
bool samePath(const std::string& a, const std::string& b);
// A hash field as text.
std::string hashText(const char (&hash)[33]);
// The record's new hash when it has one, else its old hash (line ends and
// blanks trimmed).
std::string hashPick(const FileInfo& record);
// The hash pick; when it is shorter than `minLength`, the MD5 of the file on
// disk instead (empty when it cannot be read or the engine stops).
std::string localMd5(const FileInfo& record, size_t minLength);
// A folder created on the server from its local record: no hash, size 0.
void setFolderCreateOnServer(SyncAction& action);
// A local rename carried to the server: both sides the local record (type 0
// folder, 1 file), its hash pick as both hashes.
void setRenameOnServer(SyncAction& action, const FileInfo& record, int type);

// S's status says deleted on the server.
bool deletedOnServer(const FileInfo& server);
// An action from the defaults with its verb, side and conflict flag.
SyncAction make(const std::string& action, const std::string& position, int confilict);
// The first side of an action: id and path of `r`, the given type, parent
// and hash.
void firstSide(SyncAction& a, const FileInfo& r, int type, int64_t parent, const std::string& hash);
// Whether the server's content is the one the local record last synchronised.
bool serverUnchangedSince(const FileInfo& server, const FileInfo& local);

}  // namespace person_comp_detail
