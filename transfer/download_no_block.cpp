// The whole-file download thread.
#include "transfer/download_no_block.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "include/i_file_monitor.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/private_files.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/string_util.h"
#include "transfer/curl_download.h"
#include "transfer/download_errors.h"
#include "transfer/download_log.h"
#include "transfer/download_registry.h"
#include "transfer/setting.h"
#include "transfer/transfer_globals.h"
#include "transfer/transfer_pacing.h"

namespace {

// Writes the whole body at the start of the work file and makes it durable.
// 0, 7570 on a write error, or -1 when the file was found closed (a pause or
// cancel closed it).
int writeWorkFile(const DownloadTaskPtr& task, const unsigned char* data, int64_t size) {
  std::shared_ptr<CriticalSectionLock> lock = task->fileLock;
  if (lock) lock->enter();
  int rc = 0;
  FILE* file = task->tempFile;
  if (!file) {
    rc = -1;
  } else {
    errno = 0;
    bool ok = std::fseek(file, 0, SEEK_SET) == 0;
    if (ok && size > 0) ok = std::fwrite(data, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    int error = errno;
    ok = std::fflush(file) == 0 && ok;
    if (!ok && error == 0) error = errno;
    // The work file is about to replace the user's file: it must be on disk first.
    ok = ok && ::fsync(fileno(file)) == 0;
    if (!ok && error == 0) error = errno;
    if (!ok) rc = downloadErrorOf(FL_DOWNLOAD_WRITE_ERROR, error);
  }
  if (lock) lock->leave();
  return rc;
}

// Moves the work file onto the target between the watcher's calls, unless
// the target changed since the order noted it. The rename replaces the
// target in one step; when it fails or is refused the target stays.
int replaceTarget(const _ThreadPara& p) {
  const std::wstring target = EncodeUtil::utf8ToWide(p.localPath);
  IFileMonitor* monitor = fileMonitor.load();
  if (monitor) monitor->addTempIgnorePath(target);
  if (monitor) monitor->removeTempIgnorePath(target);
  if (monitor) monitor->addFilterName(target);
  const int rc = replaceUnchangedTarget(p.tempPath, p.localPath, p.target);
  if (monitor) monitor->removeFilterName(target);
  return rc;
}

}  // namespace

bool downloadNoBlockThread(_ThreadPara p) {
  if (!p.slotTaken) enterDownloadThread();
  DL_LOG_DEBUG("In downloadNoBlockThread");
  if (!p.target.noted) p.target = TargetState::of(p.localPath);
  const std::string key = taskKey(p.localPath);

  int result = 0;
  bool success = false;
  bool stopped = false;
  DownloadTaskPtr task;
  DownloadProgress progress;
  DownloadRequest request;
  std::unique_ptr<unsigned char[]> buffer;

  // A work file of our own in our own cache: made new, or emptied only when
  // it is a plain file of this user (never through a planted link).
  FILE* workFile = platform::openPrivateStream(p.tempPath, "wb");
  if (!workFile) {
    result = downloadErrorOf(FL_DOWNLOAD_TEMPFILE_ERROR, errno);
    LOG_ERROR(g_transfer_log, "Can't open the temp file :" << p.tempPath);
  } else {
    {
      std::lock_guard<CriticalSectionLock> hold(downloadTaskLock);
      if (p.owner) {
        auto it = p.owner->taskMap.find(key);
        if (it != p.owner->taskMap.end()) task = it->second;
      }
      if (task) {
        task->tempFile = workFile;
        progress.fileId = p.fileId;
        progress.tempFile = workFile;
        progress.localPath = p.localPath;
        progress.tempPath = p.tempPath;
        progress.fileSize = p.fileSize;
        progress.running = task->running;
        progress.context = downloadContext.load();
        progress.callback = p.callback;
        request.tempFile = workFile;
        request.running = task->running;
        request.bufferSize = static_cast<uint32_t>(p.fileSize);
        request.fileSize = p.fileSize;
        request.startOffset = p.startOffset;
        request.counter = progress.nowSize;
      }
    }
    if (!task) {
      LOG_ERROR(g_transfer_log, "No DownLoad Thread!!");
      result = FL_DOWNLOAD_NO_TASK;
      std::fclose(workFile);
    }
    workFile = nullptr;  // from here on only through the task, under its fileLock
  }

  if (task) {
    if (p.fileSize > 0) buffer.reset(new (std::nothrow) unsigned char[static_cast<size_t>(p.fileSize)]);
    request.buffer = buffer.get();
    request.writePos = buffer.get();

    CurlDownload transport;
    int code = 0;
    bool ok = isHttpsEnabled() ? transport.downloadHttps(progress, request, &code, std::string())
                               : transport.download(progress, request, &code);
    DL_LOG_DEBUG("After noblock_download_http/https");
    if (!ok) {
      result = code ? code : FL_DOWNLOAD_ERROR;
      DL_LOG_ERROR("noblock download failed, err_code = " << result);
      if (task->running && !task->running->load()) stopped = true;
    } else {
      std::string md5 = FileFolderUtil::getDataMd5(buffer.get(), p.fileSize);
      if (StringUtil::toLower(md5) != StringUtil::toLower(p.md5)) {
        if (result == 0) result = FL_DOWNLOAD_MD5_ERROR;
        DL_LOG_ERROR(result << " before buffer to tmp_file，md5 is different!");
      } else {
        int rc = writeWorkFile(task, buffer.get(), p.fileSize);
        if (rc < 0) {
          stopped = true;
        } else if (rc > 0) {
          result = rc;
          DL_LOG_ERROR("write tmp_file failed, err_code = " << result);
        } else {
          success = true;
        }
      }
    }
    closeTaskWorkFile(*task);
    buffer.reset();
  }

  if (!stopped) {
    std::string text;
    if (success) {
      const std::wstring folder = FileFolderUtil::getParentDir(EncodeUtil::utf8ToWide(p.localPath));
      if (!FileFolderUtil::createDirectories(folder, reinterpret_cast<intptr_t>(p.owner),
                                             &DownloadRegistry::beforeFileOpCallback,
                                             &DownloadRegistry::afterFileOpCallback)) {
        success = false;
        text = downloadResultText(p, p.fileSize, "fail", downloadErrorOf(FL_DOWNLOAD_MKDIR_ERROR, errno));
      } else if (const int rc = replaceTarget(p)) {
        success = false;
        if (rc == FL_DOWNLOAD_TARGET_CHANGED) {
          // The user's file wins: the download's bytes go.
          FileFolderUtil::deleteFile(EncodeUtil::utf8ToWide(p.tempPath));
          if (!p.statePath.empty()) FileFolderUtil::deleteFile(EncodeUtil::utf8ToWide(p.statePath));
        }
        text = downloadResultText(p, p.fileSize, "fail", rc);
      } else {
        text = downloadResultText(p, p.fileSize, "success", 0);
      }
    } else {
      text = downloadResultText(p, progress.nowSize->load(), "fail", result);
    }
    sendProgress(p.callback, text, downloadContext.load());
  }

  platform::sleepMs(transfer_pacing::downloadWaitMs());
  if (task && p.owner) {
    std::lock_guard<CriticalSectionLock> hold(downloadTaskLock);
    auto it = p.owner->taskMap.find(key);
    if (it != p.owner->taskMap.end() && it->second == task) {
      task->running.reset();
      task->params.reset();
      task->fileLock.reset();
      if (!p.owner->cancelAllFlag.load()) p.owner->taskMap.erase(it);
    }
  }
  leaveDownloadThread();
  return success;
}
