// The exported creator and destroyer of the remote browse facade
// (IFileFolderView), resolved by name by the viewer edition's client.
#include "include/i_file_folder_view.h"
#include "transfer/imp_file_folder_view.h"
#include "transfer/transfer_globals.h"

#define OV_TRANSFER_EXPORT extern "C" __attribute__((visibility("default")))

OV_TRANSFER_EXPORT IFileFolderView* createIFileFolderView() {
  initTransferLibrary();
  return ImpFileFolderView::getInstance();
}

OV_TRANSFER_EXPORT void releaseIFileFolderView() { ImpFileFolderView::releaseInstance(); }
