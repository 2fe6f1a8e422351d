/*
 * Keeps a server's request log and its armed faults behind one mutex, so both lists can be read
 * and changed from several threads. take scans the faults in arming order and returns a copy of
 * the first one whose route and field filters match the request.
 */
#include "testserver/faults.h"

namespace testserver {

const char* faultName(FaultKind k) {
  switch (k) {
    case FaultKind::Status: return "status";
    case FaultKind::Errno: return "errno";
    case FaultKind::CutBody: return "cut";
    case FaultKind::Delay: return "delay";
    case FaultKind::Drop: return "drop";
    case FaultKind::Members: return "members";
    case FaultKind::Body: return "body";
  }
  // Reached only for a value outside the listed kinds.
  return "";
}

void Journal::record(const LoggedRequest& r) {
  std::lock_guard<std::mutex> lk(mu_);
  log_.push_back(r);
}

std::vector<LoggedRequest> Journal::requests(const std::string& route) const {
  std::lock_guard<std::mutex> lk(mu_);
  if (route.empty()) return log_;
  std::vector<LoggedRequest> out;
  for (auto& r : log_)
    if (r.route == route) out.push_back(r);
  return out;
}

void Journal::clear() {
  std::lock_guard<std::mutex> lk(mu_);
  log_.clear();
}

void Journal::arm(const Fault& f) {
  std::lock_guard<std::mutex> lk(mu_);
  faults_.push_back(f);
}

void Journal::clearFaults() {
  std::lock_guard<std::mutex> lk(mu_);
  faults_.clear();
}

std::optional<Fault> Journal::take(const std::string& route, const std::map<std::string, std::string>& fields) {
  std::lock_guard<std::mutex> lk(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // An empty route or field matches every request; a field filter needs that field present with
    // exactly the armed value.
    if (!it->route.empty() && it->route != route) continue;
    if (!it->field.empty()) {
      auto f = fields.find(it->field);
      if (f == fields.end() || f->second != it->fieldValue) continue;
    }
    Fault out = *it;
    // The copy keeps the count from before the decrement; a fault armed with times 1 or less fires
    // once and is erased.
    if (--it->times <= 0) faults_.erase(it);
    return out;
  }
  return std::nullopt;
}

}  // namespace testserver
