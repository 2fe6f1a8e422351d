/*
 * Runs the three start-up steps in order on the worker thread and checks between them whether the
 * client quits or the user logged out. Each step reads its component from OrvaUtil and does
 * nothing when that is null.
 */
#include "client/sync_thread.h"

#include "client/client_log.h"
#include "client/orva_util.h"
#include "include/i_disk_scan.h"
#include "include/i_file_folder_sync.h"
#include "include/i_file_monitor.h"
#include "include/i_param_manager.h"

std::atomic<bool> SyncThread::quitFlag_{false};

SyncThread::SyncThread(QObject* parent) : QThread(parent) { LOG_INFO(uiLog(), "初始化同步线程。"); }

bool SyncThread::startSync() {
  if (isRunning()) return false;
  // The flag is cleared before start, so a cancel left over from an earlier logout does not end
  // the new run at its first check.
  cancelled_ = false;
  start();
  return true;
}

void SyncThread::run() {
  scanDisk();
  if (shouldEnd()) return;
  startMonitor();
  if (shouldEnd()) return;
  startSyncEngine();
}

void SyncThread::scanDisk() {
  IDiskScan* scan = OrvaUtil::diskScan;
  if (!scan) return;
  scan->scan();
  LOG_INFO(uiLog(), "全盘扫描已完成。");
}

void SyncThread::startMonitor() {
  IFileMonitor* monitor = OrvaUtil::monitor;
  if (!monitor) return;
  monitor->start();
  LOG_INFO(uiLog(), "文件监控线程已经启动。");
}

void SyncThread::startSyncEngine() {
  IFileFolderSync* engine = OrvaUtil::syncEngine;
  if (!engine) return;
  bool started = false;
  // The auto-sync mode is applied whenever init succeeds, even if start then fails; a failed init
  // leaves started false, so both error lines are logged.
  if (engine->init(std::string())) {
    engine->setMonitor(OrvaUtil::monitor);
    started = engine->start();
    // Without the settings library the engine keeps its mode.
    if (IParamManager* params = OrvaUtil::paramManager) {
      if (params->getAutoSync()) engine->enableAutoSync();
      else engine->disableAutoSync();
    }
  } else {
    LOG_ERROR(uiLog(), "同步模块初始化失败！");
  }
  if (started) LOG_INFO(uiLog(), "同步模块启动成功。");
  else LOG_ERROR(uiLog(), "同步模块启动失败！");
}
