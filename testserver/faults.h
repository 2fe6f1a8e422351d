#pragma once
// The request log and the armed faults of a TestServer.
#include <mutex>
#include <optional>
#include <vector>

#include "testserver/test_server.h"

namespace testserver {

class Journal {
 public:
  void record(const LoggedRequest& r);
  std::vector<LoggedRequest> requests(const std::string& route) const;
  void clear();

  void arm(const Fault& f);
  void clearFaults();
  // The first armed fault matching this request, counted down; none when no
  // fault matches.
  std::optional<Fault> take(const std::string& route, const std::map<std::string, std::string>& fields);

 private:
  mutable std::mutex mu_;
  std::vector<LoggedRequest> log_;
  std::vector<Fault> faults_;
};

const char* faultName(FaultKind k);

}  // namespace testserver
