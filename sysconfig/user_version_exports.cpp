// The exported creators and destroyers of the user and version managers.
#include <new>

#include "imp_user_manager.h"
#include "imp_version_manager.h"

// Gives the creators and destroyers C linkage and default visibility, so they can be found by name
// at run time.
#define OV_SYSCONFIG_EXPORT extern "C" __attribute__((visibility("default")))

// With nothrow new, a failed allocation returns null instead of throwing.
OV_SYSCONFIG_EXPORT IUserManager* create_user_manager() { return new (std::nothrow) ImpUserManager(); }

OV_SYSCONFIG_EXPORT void del_user_manager(IUserManager** manager) {
  // Deletes through the concrete type and ignores null. The caller's pointer is left as it was.
  if (manager && *manager) delete static_cast<ImpUserManager*>(*manager);
}

OV_SYSCONFIG_EXPORT IVersionManager* create_version_manager() { return new (std::nothrow) ImpVersionManager(); }

OV_SYSCONFIG_EXPORT void del_version_manager(IVersionManager** manager) {
  if (manager && *manager) delete static_cast<ImpVersionManager*>(*manager);
}
