// The exported creators and destroyers of libOV_Transfer.so, resolved by name
// by the client and the settings library. Every creator first runs the
// library's one-time set-up (libcurl, the parameter store).
#include "include/i_net_util.h"
#include "shared/log_writer.h"
#include "transfer/net_util.h"
#include "transfer/transfer_globals.h"

#define OV_TRANSFER_EXPORT extern "C" __attribute__((visibility("default")))

OV_TRANSFER_EXPORT INetUtil* createINetUtil() {
  initTransferLibrary();
  INetUtil* util = ImpNetUtil::getInstance();
  if (!util) LOG_ERROR(transferLog(), "创建INetUtil失败");
  return util;
}

OV_TRANSFER_EXPORT void releaseINetUtil() { ImpNetUtil::releaseInstance(); }
