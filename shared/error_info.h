#pragma once
// The error pair that request, transfer and engine objects keep for their
// last failure, and its reply text in the common server envelope.
#include <cstdint>
#include <string>

struct ErrorInfo {
  int32_t code = 0;
  std::string msg;  // narrow text (UTF-8 on this system)

  // {"errno":code,"msg":msg,"result":"failure"} or {"result":"success"},
  // compact, members sorted, one line feed at the end.
  std::string toJson() const;
  static std::string toJson(const ErrorInfo& info) { return info.toJson(); }
};
