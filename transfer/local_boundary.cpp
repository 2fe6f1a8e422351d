/*
 * Chooses this library's local folders. privateCacheFolder falls back to the default cache when
 * the configured folder is refused. confineToSyncFolder reads the sync folder from paramManager
 * and passes it to platform::confineBelow.
 */
#include "transfer/local_boundary.h"

#include <cerrno>
#include <cstring>

#include "platform/beneath.h"
#include "platform/paths.h"
#include "platform/private_files.h"
#include "shared/log_writer.h"
#include "transfer/transfer_globals.h"

std::string privateCacheFolder(const std::string& configured) {
  const std::string fallback = platform::defaultCacheDir();
  if (!configured.empty()) {
    if (platform::makePrivateFolder(configured)) return configured;
    // errno is saved at once, since privateFolderProblem may change it; strerror is used only when
    // that call gives no reason.
    const int error = errno;
    std::string problem = platform::privateFolderProblem(configured);
    if (problem.empty()) problem = std::strerror(error);
    LOG_ERROR(transferLog(), "缓存目录不安全或不能创建,不使用: " << configured << ": " << problem
                                                               << ";改用默认缓存目录 " << fallback);
  }
  if (configured != fallback && !platform::makePrivateFolder(fallback)) {
    LOG_ERROR(transferLog(), "默认缓存目录不能创建: " << fallback << ": " << platform::privateFolderProblem(fallback));
  }
  return fallback;
}

std::string confineToSyncFolder() {
  IParamManager* pm = paramManager;
  if (pm == nullptr) return std::string();
  std::string sync;
  pm->getSyncDir(sync);
  const std::string folder = sync;
  // The folder is copied before freeString releases the store's string, so the copy stays valid.
  pm->freeString(sync);
  platform::confineBelow(folder);
  return folder;
}
