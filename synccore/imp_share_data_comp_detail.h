#pragma once
// Words and builders of the shares decisions shared by the comparer's source
// files (not part of its interface).
#include <string>

#include "include/file_info.h"
#include "shared/error_info.h"
#include "synccore/imp_person_data_comp_detail.h"

namespace share_comp_detail {

// The decision words both comparers share.
using person_comp_detail::deletedOnServer;
using person_comp_detail::firstSide;
using person_comp_detail::hashPick;
using person_comp_detail::hashText;
using person_comp_detail::localMd5;
using person_comp_detail::make;
using person_comp_detail::sameHash;
using person_comp_detail::samePath;
using person_comp_detail::sameWord;
using person_comp_detail::serverUnchangedSince;

// The local MD5 of a record: its hash pick, else the MD5 of its file.
inline std::string localMd5(const FileInfo& record) { return person_comp_detail::localMd5(record, 1); }

// The second side: S's id, path and parent, the given type and hash.
void secondSide(SyncAction& a, const FileInfo& s, int type, const std::string& hash);

// Queues an action (through addDbSyncIfChanged against `ifChangedAgainst`
// when given) and writes the decision's entry: the title line, the records,
// and `failText` with the code at error level or `okText` at debug level
// (no entry when the text is null). 0 when queued or refused for its size,
// else the error record's code.
int queueAndLog(const std::string& title, const FileInfo* server, const FileInfo* local, SyncAction& action,
                const char* failText, const char* okText, const FileInfo* ifChangedAgainst = nullptr);
// The debug dump of S (and L) before a decision: id, path, status, type,
// parent id, privileges, and the area when asked.
void dump(const char* title, const FileInfo& server, const FileInfo* local, bool withShared);
// A debug entry of a decision that queues nothing itself.
void debugEntry(const std::string& title, const FileInfo* server, const FileInfo* local, const char* text);

}  // namespace share_comp_detail
