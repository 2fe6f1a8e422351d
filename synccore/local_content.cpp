#include "synccore/local_content.h"

#include <sys/stat.h>

#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"

namespace local_content {

Disk stateOf(const std::string& path, const FileInfo* row, const std::string& incoming) {
  const std::string p = FileSyncUtil::normalisePath(path);
  struct stat st;
  if (p.empty() || ::lstat(p.c_str(), &st) != 0) return Disk::Nothing;
  if (S_ISDIR(st.st_mode)) return Disk::Folder;
  if (!S_ISREG(st.st_mode)) return Disk::Unsynced;  // a link or a special file is never ours to replace

  const std::string synced = row != nullptr ? file_sync_detail::hashText(row->hash_old) : std::string();
  const std::string pending = row != nullptr ? file_sync_detail::hashText(row->hash_new) : std::string();
  const bool rowSynced = synced.size() == 32 && (pending.empty() || StringUtil::equalsNoCase(pending, synced));
  if (rowSynced && !StringUtil::equalsNoCase(row->tag, ACTION_MODIFY) && st.st_size == row->size &&
      static_cast<int64_t>(st.st_mtime) == row->mtime) {
    return Disk::AsSynced;
  }
  const std::string md5 = FileFolderUtil::getFileMd5(EncodeUtil::utf8ToWide(p), FileSyncUtil::isStopRequested, nullptr);
  if (md5.empty()) return Disk::Unsynced;
  if (rowSynced && StringUtil::equalsNoCase(md5, synced)) return Disk::AsSynced;
  if (!incoming.empty() && StringUtil::equalsNoCase(md5, incoming)) return Disk::AsSynced;
  return Disk::Unsynced;
}

Disk stateOf(const std::string& path, const std::string& incoming) {
  const std::string p = FileSyncUtil::normalisePath(path);
  FileInfo row;
  // The store matches paths without regard to case: a row of a name that
  // differs in case only is another item's.
  const bool hasRow = FileSyncUtil::getFileRowByPath(p, row) && row.file_path == p;
  return stateOf(p, hasRow ? &row : nullptr, incoming);
}

}  // namespace local_content
