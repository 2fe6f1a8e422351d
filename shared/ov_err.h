#pragma once
// Error codes of the shared utilities (73xx). Other subsystems add their own
// ranges in their own headers.
namespace OV_ERR {

constexpr int INI_VALUE_EMPTY = 7301;
constexpr int INI_DELETE_FAILED = 7302;
constexpr int JSON_INVALID = 7303;
constexpr int JSON_RESULT_ERROR = 7304;

}  // namespace OV_ERR
