// Exports of libOV_LocalStore.so: the one database manager of the process.
#include <mutex>
#include <new>

#include "localstore/imp_local_store.h"

#define OV_LOCALSTORE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex g_instance_lock;
ImpLocalStore* g_instance = nullptr;
}  // namespace

// The manager, created on the first call; later calls return the same one.
OV_LOCALSTORE_EXPORT ILocalStore* create_db_manager() {
  std::lock_guard<std::mutex> guard(g_instance_lock);
  if (!g_instance) g_instance = new (std::nothrow) ImpLocalStore();
  return g_instance;
}

// Closes the database and destroys the manager.
OV_LOCALSTORE_EXPORT void delete_db_manager() {
  std::lock_guard<std::mutex> guard(g_instance_lock);
  delete g_instance;
  g_instance = nullptr;
}
