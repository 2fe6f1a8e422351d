#pragma once
// The whole-file download thread: for files below the small-file limit.
//
// The service registers the download's task under taskKey(p.localPath) and
// then starts the thread with its own copy of the parameters:
//
//   std::thread(downloadNoBlockThread, para).detach();
//
// The thread opens the work file (p.tempPath), binds to its task, receives
// the whole body into memory (CurlDownload), checks its MD5 against p.md5
// (case-blind), writes the work file, creates the target's folders (each
// level bracketed by the watcher's temporary ignore) and moves the work file
// onto p.localPath in one atomic rename, between the watcher's calls
// addTempIgnorePath, removeTempIgnorePath, addFilterName and, after the
// rename, removeFilterName. It reports one "success" or "fail" text to
// p.callback with downloadContext (none when the run flag was cleared), waits
// 2000 ms and removes its task. Until the target is replaced, an existing
// target is left as it was; a rename that fails reports 7568 and the target
// stays as it was. A target that changed since the order noted it (p.target:
// created, edited, replaced or removed) is not replaced either: the report is
// "fail" 7571 and the work file is removed.
#include "transfer/download_task.h"

// True when the file reached its target.
bool downloadNoBlockThread(_ThreadPara p);
