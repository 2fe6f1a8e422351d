#pragma once
// What a local file holds against the last synchronised state of its path:
// the look at the disk that every step makes before it replaces, renames
// over, moves or deletes a file on the user's side, so that content the
// engine has not synchronised (an edit made seconds before, or one the
// records missed) is never overwritten or thrown away.
#include <string>

#include "include/file_info.h"

namespace local_content {

enum class Disk {
  Nothing,   // no item at the path
  Folder,    // a folder stands there
  AsSynced,  // a file with the last synchronised content, or with `incoming`
  Unsynced,  // any other item: content the server does not have from here
};

// The item at `path` against `row`, the path's file row (null: it has none).
// A file whose size and modification time are the row's is as synchronised;
// otherwise its MD5 decides, against the row's last synchronised hash and
// against `incoming`, the MD5 of the content about to be written there (a
// file that holds it already loses nothing). A row with a pending change
// ("modify", or a changed hash it has not synchronised) always has the MD5
// read. A file whose MD5 cannot be read counts as unsynchronised.
Disk stateOf(const std::string& path, const FileInfo* row, const std::string& incoming = std::string());
// The same against the path's own row in the file table.
Disk stateOf(const std::string& path, const std::string& incoming = std::string());

}  // namespace local_content
