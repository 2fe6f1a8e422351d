#pragma once
// A database file that SQLite finds damaged is moved aside, never deleted:
// "<file>.broken-<YYYYMMDD-HHMMSS>" (with "-2", "-3" … when taken), and its
// write-ahead log beside it as the same name with "-wal". The shared-memory
// index is only a cache of the log and goes.
#include <string>
#include <vector>

namespace localstore {

// The new name of the main file; empty when it could not be moved (the file
// then stays where it was).
std::string moveDamagedAside(const std::string& file);

// The rows of the selection table (FILE_ID, FILE_PATH, OPTION) that can still
// be read from a damaged file, read only; none when even that fails. The
// user's choice of folders lives only there.
std::vector<std::vector<std::string>> readableSelectionRows(const std::string& file);

}  // namespace localstore
