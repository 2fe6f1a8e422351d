// The disk scanner's exports of libOV_SyncCore.so, resolved by name.
#include <new>

#include "synccore/engine_globals.h"
#include "synccore/imp_disk_scan.h"

#define ORVA_EXPORT extern "C" __attribute__((visibility("default")))

// A new scanner each call; it also becomes the one the sync-now run uses.
ORVA_EXPORT IDiskScan* create_disk_scan() {
  IDiskScan* scan = new (std::nothrow) ImpDiskScan();
  m_s_disk_scan_i = scan;
  return scan;
}

ORVA_EXPORT void del_disk_scan(IDiskScan** scan) {
  if (scan == nullptr || *scan == nullptr) return;
  delete static_cast<ImpDiskScan*>(*scan);
  *scan = nullptr;
  m_s_disk_scan_i = nullptr;
}
