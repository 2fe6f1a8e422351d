// The exported creator and destroyer of the download service.
#include "include/i_download.h"
#include "transfer/imp_download.h"
#include "transfer/transfer_globals.h"

#define OV_DOWNLOAD_EXPORT extern "C" __attribute__((visibility("default")))

OV_DOWNLOAD_EXPORT IDownload* createIDownload() {
  initTransferLibrary();
  return ImpDownload::getInstance();
}

OV_DOWNLOAD_EXPORT void releaseIDownload() { ImpDownload::releaseInstance(); }
