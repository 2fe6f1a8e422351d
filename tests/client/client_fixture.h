#pragma once
// Helpers of the client's tests: a program folder of recorder libraries and
// the client log's new lines.
#include <string>
#include <vector>

#include "support/test_env.h"

namespace clienttest {

// The lines written to the client's log (UserInterface.log) since the object
// was made.
class UiLogTail : public orvatest::LogTail {
 public:
  UiLogTail() : LogTail("UserInterface") {}
};

// A fresh program folder holding the named libraries (file names such as
// "libOV_Watch.so") copied from `fromDir`; ORVA_PROGRAM_DIR points at it for
// the object's life.
class ProgramFolder {
 public:
  ProgramFolder(const std::string& fromDir, const std::vector<std::string>& libraries);
  const std::string& path() const { return dir_.path(); }

 private:
  orvatest::TempDir dir_;
  orvatest::ScopedEnv env_;
};

// The five recorder libraries; `transferVariant` "full" or "noReleaseUpload".
std::vector<std::string> allLibraries();
std::string recorderDir(const std::string& variant = "full");

// Reads the recorder log and writes every object address as its name
// ("create_disk_scan diskScan@0x.." gives "create_disk_scan diskScan" and every
// later "0x.." of it "diskScan").
std::vector<std::string> namedRecorderLines(const std::string& logFile);

}  // namespace clienttest
