// The executors' transfer starts over the two managers.
#include "synccore/sync_transfer_starts.h"

#include "synccore/file_download_manager.h"
#include "synccore/file_upload_manager.h"

// Without an upload manager the answer is 1, the manager's own refusal.
int startUpload(const FileInfo& info) {
  FileUploadManager* manager = FileUploadManager::getInstance();
  return manager != nullptr ? manager->addUploadFileInfo(info) : 1;
}

int startDownload(const FileInfo& info) {
  FileDownloadManager* manager = FileDownloadManager::getInstance();
  // Without a download manager the answer is 0, which also stands for refusal.
  return manager != nullptr ? manager->addDownloadFileInfo(info) : 0;
}
