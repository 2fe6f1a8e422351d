#pragma once
// ImpDiskScan: the full disk scan behind IDiskScan. It walks the own-files
// folder and every sharing user's and group's folder, filters the items by
// the ignore rules and the share rights, and records an event for each item
// the file table does not know ("create"), for each known file whose time
// or content changed or known folder still marked changed ("modify"), and
// for each row whose item is gone ("delete", unless the guard against mass
// deletion holds them back; see scan_deletions.h). Events already pending
// stay in the table; the next fold takes them first, then the scan's own.
//
// One scan runs at a time in the library; stop() may come from any thread.
#include <string>
#include <vector>

#include "include/i_disk_scan.h"

class ImpDiskScan final : public IDiskScan {
 public:
  ImpDiskScan() = default;

  int scan() override;
  void stop() override;
  void setLocalStore(ILocalStore* store) override { localStore = store; }
  void setIgnore(IIgnore* ignore) override { ignoreRules = ignore; }

  // The folders whose contents are scanned: 我的文件, then each folder in
  // 我接收的共享, then each folder in 组文件; empty without a parameter store.
  static void collectRoots(std::vector<std::string>& roots);
  // Appends the paths below `path` (every folder before its contents); 1 when
  // the path is no folder, 7703 when a listing failed, else 0. Links are
  // neither listed nor entered; of names differing only in case the first in
  // byte order is kept; names that are not UTF-8 and folders it may not read
  // are skipped and told once.
  static int walkFolder(const std::string& path, std::vector<std::string>& items, bool recursive);
  // The stop test of the MD5 computation: true once the scan is asked to end.
  static bool isScanStopped(void* context);
  // The sync folder the parameter store names, normalised; empty without one.
  static std::string syncFolder();

 private:
  // Blanks the entries from `from` on that the rules, the share rights or
  // the built-in names leave alone.
  void filterIgnored(std::vector<std::string>& items, size_t from);
  void writeEvents(const std::vector<std::string>& items);

  IIgnore* ignoreRules = nullptr;
  ILocalStore* localStore = nullptr;
};
