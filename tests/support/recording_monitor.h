#pragma once
// A file watcher stand-in that records the calls it receives, in order:
// "add_ignore <path>", "remove_ignore <path>", "add_filter <path>",
// "remove_filter <path>" (paths as UTF-8). Safe to call from any thread.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "include/i_file_monitor.h"

namespace orvatest {

class RecordingMonitor : public IFileMonitor {
 public:
  bool start() override { return true; }
  bool stop() override { return true; }
  void addTempIgnorePath(const std::wstring& path) override { note("add_ignore", path); }
  void removeTempIgnorePath(const std::wstring& path) override { note("remove_ignore", path); }
  void setNotifyCallback(EngineNotifyCallback, intptr_t) override {}
  void setUserManager(IUserManager*) override {}
  void setLocalStore(ILocalStore*) override {}
  void addFilterName(const std::wstring& path) override { note("add_filter", path); }
  void removeFilterName(const std::wstring& path) override { note("remove_filter", path); }

  std::vector<std::string> calls() const;
  void clear();

 private:
  void note(const char* what, const std::wstring& path);
  mutable std::mutex lock_;
  std::vector<std::string> calls_;
};

}  // namespace orvatest
