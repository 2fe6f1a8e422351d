#pragma once
// Error codes of the transfer library (75xx), beside the shared 73xx codes.
#include "shared/ov_err.h"

namespace OV_ERR {

// The server answered with an HTTP status other than 200 and 206.
constexpr int HTTP_STATUS_INVALID = 7502;
// An upload form the service does not support.
constexpr int UPLOAD_NOT_SUPPORTED = 7511;
// An upload request was not queued.
constexpr int UPLOAD_REFUSED = 7569;

}  // namespace OV_ERR
