// The registry of the download service: work-file names, the watcher
// callbacks of folder creation and the task map.
#include "transfer/download_registry.h"

#include "include/i_file_monitor.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"

DownloadRegistry::DownloadRegistry() : tempDir_(defaultTempDir()) {}

// Until a parameter store names one, the user's own cache (never a shared
// temporary folder).
std::wstring DownloadRegistry::defaultTempDir() { return platform::utf8ToWide(platform::defaultCacheDir()); }

std::wstring DownloadRegistry::getTempDir() const {
  std::lock_guard<std::mutex> hold(tempDirLock_);
  return tempDir_;
}

void DownloadRegistry::setTempDir(const std::wstring& dir) {
  std::lock_guard<std::mutex> hold(tempDirLock_);
  tempDir_ = dir;
}

std::wstring DownloadRegistry::getTempFilePath(const std::wstring& savePath) const {
  if (savePath.empty()) return std::wstring();
  return FileFolderUtil::makeDownloadTempPath(getTempDir(), savePath);
}

std::wstring DownloadRegistry::getBlockStatePath(const std::wstring& savePath) const {
  std::wstring temp = getTempFilePath(savePath);
  if (temp.empty()) return temp;
  return temp + L".DLBLO";
}

namespace {

// The "file_path" of a folder-creation text, when the text parses, holds a
// non-null "file_path" and, when `needResult`, a "result" member.
bool fileOpPath(const std::string& text, bool needResult, std::wstring& path) {
  Json::Value root;
  if (!EncodeUtil::getJsonValue(text, root) || !root.isObject()) return false;
  if (!root.isMember("file_path") || root["file_path"].isNull()) return false;
  if (needResult && !root.isMember("result")) return false;
  // A path keeps its blanks: only a text that is not a string goes through the general conversion.
  const Json::Value& value = root["file_path"];
  path = EncodeUtil::utf8ToWide(value.isString() ? value.asString() : EncodeUtil::jsonToString(value));
  return true;
}

}  // namespace

void DownloadRegistry::onBeforeFileOp(const std::string& text) {
  std::wstring path;
  if (!fileOpPath(text, false, path)) return;
  if (IFileMonitor* monitor = fileMonitor.load()) monitor->addTempIgnorePath(path);
}

void DownloadRegistry::onAfterFileOp(const std::string& text) {
  std::wstring path;
  if (!fileOpPath(text, true, path)) return;
  if (IFileMonitor* monitor = fileMonitor.load()) monitor->removeTempIgnorePath(path);
}

void DownloadRegistry::beforeFileOpCallback(const std::string& text, intptr_t context) {
  if (context) reinterpret_cast<DownloadRegistry*>(context)->onBeforeFileOp(text);
}

void DownloadRegistry::afterFileOpCallback(const std::string& text, intptr_t context) {
  if (context) reinterpret_cast<DownloadRegistry*>(context)->onAfterFileOp(text);
}

DownloadTaskPtr DownloadRegistry::findTask(const std::string& key) {
  std::lock_guard<CriticalSectionLock> hold(downloadTaskLock);
  auto it = taskMap.find(key);
  return it == taskMap.end() ? DownloadTaskPtr() : it->second;
}

bool DownloadRegistry::addTask(const std::string& key, const DownloadTaskPtr& task) {
  std::lock_guard<CriticalSectionLock> hold(downloadTaskLock);
  return taskMap.emplace(key, task).second;
}

bool DownloadRegistry::removeTaskIf(const std::string& key, const DownloadTaskPtr& task) {
  std::lock_guard<CriticalSectionLock> hold(downloadTaskLock);
  auto it = taskMap.find(key);
  if (it == taskMap.end() || it->second != task) return false;
  taskMap.erase(it);
  return true;
}
