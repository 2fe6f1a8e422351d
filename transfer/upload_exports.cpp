// The exported creator and destroyer of the upload service (IUpload).
#include "include/i_upload.h"
#include "transfer/imp_upload.h"
#include "transfer/transfer_globals.h"

#define OV_TRANSFER_EXPORT extern "C" __attribute__((visibility("default")))

OV_TRANSFER_EXPORT IUpload* createIUpload() {
  initTransferLibrary();
  return ImpUpload::getInstance();
}

OV_TRANSFER_EXPORT void releaseIUpload() { ImpUpload::releaseInstance(); }
