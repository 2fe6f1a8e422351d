#pragma once
// Words and builders of the shares decisions shared by the comparer's source
// files (not part of its interface).
#include <string>

#include "include/file_info.h"
#include "shared/error_info.h"
#include "synccore/comp_vocabulary.h"

namespace share_comp_detail {

using comp_vocabulary::hashPick;
using comp_vocabulary::hashText;
using comp_vocabulary::localMd5;
using comp_vocabulary::sameHash;
using comp_vocabulary::sameWord;

// Two local paths as whole texts, ASCII case ignored.
bool samePath(const std::string& a, const std::string& b);
// S's status says deleted on the server.
bool isDeletedOnServer(const FileInfo& server);

// An action from the defaults with its verb, side and conflict flag.
SyncAction makeAction(const std::string& action, const std::string& position, int conflict);
// The first side of an action: id and path of `r`, the given type, parent
// and hash.
void firstSide(SyncAction& a, const FileInfo& r, int type, int64_t parent, const std::string& hash);
// The second side: S's id, path and parent, the given type and hash.
void secondSide(SyncAction& a, const FileInfo& s, int type, const std::string& hash);

// Queues an action (through addDbSyncIfChanged against `ifChangedAgainst`
// when given) and writes the decision's entry: the title line, the records,
// and `failText` with the code at error level or `okText` at debug level
// (no entry when the text is null). 0 when queued or refused for its size,
// else the error record's code.
int queueAndLog(const std::string& title, const FileInfo* server, const FileInfo* local, SyncAction& action,
                const char* failText, const char* okText, const FileInfo* ifChangedAgainst = nullptr);
// A debug entry of a decision that queues nothing itself.
void debugEntry(const std::string& title, const FileInfo* server, const FileInfo* local, const char* text);

}  // namespace share_comp_detail
