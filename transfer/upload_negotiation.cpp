// The upload job's negotiation with the server.
#include "transfer/transfer_errors.h"
#include "transfer/upload_file.h"

// Until the negotiation exists, a queued job fails at once as unsupported.
int CUploadFile::run() {
  if (!moveState(UPLOAD_QUEUED, UPLOAD_FAILED)) return 7522;
  notify(makeReport("fail", "0", currentFileSize(), 0, 0, OV_ERR::UPLOAD_NOT_SUPPORTED));
  return OV_ERR::UPLOAD_NOT_SUPPORTED;
}
