// A minimal module built from the shared code: it reports where its own
// module globals live and lets the test change module state.
#include <string>

#include "shared/log_writer.h"
#include "shared/shared_constants.h"

#define ORVA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string g_module_state = ORVA_TEST_MODULE_NAME;
}

ORVA_EXPORT const void* module_util_log() { return &g_util_log; }
ORVA_EXPORT const void* module_md5_empty() { return &MD5_EMPTY; }
ORVA_EXPORT const char* module_crypt_key() { return g_crypt_key.c_str(); }
ORVA_EXPORT void module_set_state(const char* s) { g_module_state = s; }
ORVA_EXPORT const char* module_state() { return g_module_state.c_str(); }
