// The exported creator and destroyer of the server API (INetControl),
// resolved by name by the client and the settings library.
#include "include/i_net_control.h"
#include "transfer/imp_net_control.h"
#include "transfer/transfer_globals.h"

#define OV_TRANSFER_EXPORT extern "C" __attribute__((visibility("default")))

OV_TRANSFER_EXPORT INetControl* createINetControl() {
  initTransferLibrary();
  return ImpNetControl::getInstance();
}

OV_TRANSFER_EXPORT void releaseINetControl() { ImpNetControl::releaseInstance(); }

// How many replies of this library's requests said "not logged in" (608)
// since it was loaded; the client watches it for a lost session.
OV_TRANSFER_EXPORT uint64_t getNotLoggedInCount() { return notLoggedInReplies.load(); }

// 1 while the server cannot be reached (a request could not connect and none
// has been answered since), else 0; the client shows itself offline.
OV_TRANSFER_EXPORT int getServerUnreachable() { return serverUnreachable.load() ? 1 : 0; }
