#pragma once
// Error codes of the transfer library (75xx), beside the shared 73xx codes.
#include "shared/ov_err.h"

namespace OV_ERR {

// The server answered with an HTTP status other than 200 and 206.
constexpr int HTTP_STATUS_INVALID = 7502;

}  // namespace OV_ERR
