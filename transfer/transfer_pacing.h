#pragma once
// The transfer services' pacing. The download service's slot poll, the
// teardown delay after a download's result and the pause of cancel-all are
// 2000 ms each; the upload threads wait a 1000 ms tick between passes. A
// whole-system test run may shorten them for its own process through
// ORVA_DOWNLOAD_WAIT_MS and ORVA_UPLOAD_TICK_MS (1 up to the normal value,
// read once); any other value keeps the normal one.
#include <cstdint>

namespace transfer_pacing {

uint32_t downloadWaitMs();
uint32_t uploadTickMs();

// The longest a request may take, 300 s; ORVA_REQUEST_TIMEOUT_MS shortens it
// for tests.
uint32_t requestTimeoutMs();

}  // namespace transfer_pacing
