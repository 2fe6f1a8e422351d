#pragma once
// Where the executors hand their files: the engine's upload and download
// managers. The answers are the managers' own:
//   startUpload: 0 a folder, 1 refused, 2 already waiting or running, 3 queued;
//   startDownload: 0 refused, 1 already waiting or running, 2 queued.
#include "include/file_info.h"

int startUpload(const FileInfo& info);
int startDownload(const FileInfo& info);
