#pragma once
// The deletions a full scan finds: the file rows whose item has gone from the
// sync folder (the user deleted, renamed or moved it while the client was not
// running, or while the watcher missed it) become the "delete" events the
// file watcher would have written, so that the deletion reaches the server
// instead of the server's copy coming back. A file that turns up elsewhere
// with the same size and MD5 is paired with its deletion when the events are
// folded, and reaches the server as one rename.
//
// The guard against mass deletion holds back every one of them in a scan
// that finds the sync folder or one of its three top folders missing, not a
// folder, or on another file system than at the scan that last saw it whole
// (a disk not mounted), or that finds more than half of the rows, and more
// than 50 of them, gone. Nothing is then deleted on the server, the server's
// files come back at the next pass, the reason is logged and one tray notice
// (kFilesNotFoundNotice) tells the user. Rows held back so are not deleted by
// a later scan of the same run of the engine either, while their items are
// still on their way back.
#include <cstddef>
#include <string>

class ILocalStore;

namespace scan_deletions {

// "tray_msg" id of the notice of a scan whose deletions were held back.
constexpr int kFilesNotFoundNotice = 40;
// Gone rows beyond which (and beyond half of the rows) a scan holds back.
constexpr size_t kMassDeletionRows = 50;

struct Outcome {
  size_t rows = 0;        // rows of items below the top folders
  size_t gone = 0;        // of them, rows of selected items that are gone
  size_t recorded = 0;    // delete events written
  bool heldBack = false;  // the guard held the deletions back
  std::string reason;     // why (logged)
};

// Compares the file rows with the disk below `syncDir` and records the
// deletions, or holds them back. `stopped` (the scan's stop test) ends it.
Outcome record(ILocalStore* store, const std::string& syncDir, bool (*stopped)(void*));

}  // namespace scan_deletions
