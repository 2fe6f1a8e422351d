/*
 * Gives each pacing interval, read once per process from its environment variable and cached in a
 * function-local static.
 */
#include "transfer/transfer_pacing.h"

#include <cstdlib>
#include <string>

namespace transfer_pacing {
namespace {

constexpr uint32_t kDownloadWaitMs = 2000;
constexpr uint32_t kUploadTickMs = 1000;
constexpr uint32_t kRequestTimeoutMs = 300000;

uint32_t readWait(const char* name, uint32_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long ms = std::strtol(v, &end, 10);
  // Trailing text, zero, negatives and values above the fallback all keep the fallback, so a test
  // can only shorten a wait: "500" gives 500, while "5000" for the download wait gives 2000.
  if (*end != '\0' || ms < 1 || ms > static_cast<long>(fallback)) return fallback;
  return static_cast<uint32_t>(ms);
}

}  // namespace

uint32_t downloadWaitMs() {
  static const uint32_t ms = readWait("ORVA_DOWNLOAD_WAIT_MS", kDownloadWaitMs);
  return ms;
}

uint32_t uploadTickMs() {
  static const uint32_t ms = readWait("ORVA_UPLOAD_TICK_MS", kUploadTickMs);
  return ms;
}

uint32_t requestTimeoutMs() {
  static const uint32_t ms = readWait("ORVA_REQUEST_TIMEOUT_MS", kRequestTimeoutMs);
  return ms;
}

}  // namespace transfer_pacing
