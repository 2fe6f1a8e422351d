#pragma once
// The selection a first choice of the sync folder keeps when the user leaves
// the folder tree as it opens: the three top folders, each selected whole
// (server id 0, option 1). The sync engine syncs only below selected rows of
// ov_cm_option_sync, so whatever sets up a sync folder without the sync
// folder dialog (the demo profile, the end-to-end host) stores these rows.
// Header only: its users link nothing but the store's interface.
#include <string>
#include <vector>

#include "include/file_info.h"
#include "include/i_local_store.h"

namespace default_selection {

constexpr const char* kOptionTable = "ov_cm_option_sync";

// The rows, in the order the folder tree lists its top folders.
inline std::vector<SyncOptionRecord> rows() {
  std::vector<SyncOptionRecord> out;
  for (const char* top : {"/我的文件", "/我接收的共享", "/组文件"}) {
    SyncOptionRecord r;
    r.file_id = 0;
    r.file_path = top;
    r.option = 1;
    out.push_back(r);
  }
  return out;
}

// Stores the rows in the open database when its selection table is empty; a
// selection made before (rows of any option) is kept as it is. True when the
// table holds rows afterwards.
inline bool storeWhenNone(ILocalStore& store) {
  if (!store.isOpen()) return false;
  if (store.getCount(kOptionTable) > 0) return true;
  bool ok = true;
  for (const SyncOptionRecord& r : rows()) {
    int err = 0;
    ok = store.addOptionSyncItem(&r, &err) && ok;
  }
  return ok;
}

}  // namespace default_selection
