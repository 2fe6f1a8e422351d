// The executors' transfer starts over the two managers.
#include "synccore/sync_transfer_starts.h"

#if __has_include("synccore/file_upload_manager.h")
#include "synccore/file_download_manager.h"
#include "synccore/file_upload_manager.h"

int startUpload(const FileInfo& info) {
  FileUploadManager* manager = FileUploadManager::getInstance();
  return manager != nullptr ? manager->addUploadFileInfo(info) : 1;
}

int startDownload(const FileInfo& info) {
  FileDownloadManager* manager = FileDownloadManager::getInstance();
  return manager != nullptr ? manager->addDownloadFileInfo(info) : 0;
}
#else
// PROVISIONAL until the managers are merged.
#include <vector>
std::vector<FileInfo>& provisionalUploads() { static std::vector<FileInfo> v; return v; }
std::vector<FileInfo>& provisionalDownloads() { static std::vector<FileInfo> v; return v; }
int startUpload(const FileInfo& info) { provisionalUploads().push_back(info); return info.type == 0 ? 0 : 3; }
int startDownload(const FileInfo& info) { provisionalDownloads().push_back(info); return info.type == 0 ? 0 : 2; }
#endif
