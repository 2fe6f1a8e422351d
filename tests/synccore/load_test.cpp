// libOV_SyncCore.so loaded by name, as the client loads it: its log files
// appear at load in the user's log folder (never in the current folder),
// and the disk scanner's exports create and destroy objects.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "include/i_disk_scan.h"
#include "platform/dynamic_library.h"
#include "support/test_env.h"

namespace {

TEST(SyncCoreLibrary, LoadingCreatesTheFourPrivateLogFilesAndTheScannerExportsWork) {
  // This program links no engine code, so the library's loggers are made
  // by the load itself.
  orvatest::TempDir cwd("cwd");
  orvatest::TempDir state("state");
  orvatest::ScopedEnv stateHome("XDG_STATE_HOME", state.path());
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof(old)), nullptr);
  ASSERT_EQ(::chdir(cwd.path().c_str()), 0);

  platform::DynamicLibrary lib;
  ASSERT_TRUE(lib.open("OV_SyncCore")) << lib.lastError();
  struct stat st;
  for (const std::string& folder : {state / "orvanta", state / "orvanta/log"}) {
    ASSERT_EQ(0, ::stat(folder.c_str(), &st)) << folder;
    EXPECT_EQ(0700u, st.st_mode & 07777) << folder;
  }
  for (const char* name : {"filesync", "ov_synccore_update", "ov_synccore_diskscan", "utilmethod"}) {
    const std::string file = state / (std::string("orvanta/log/") + name + ".log");
    ASSERT_EQ(0, ::stat(file.c_str(), &st)) << name;
    EXPECT_EQ(0600u, st.st_mode & 07777) << name;
  }
  EXPECT_FALSE(orvatest::exists(cwd / "log"));

  auto create = lib.function<CreateDiskScanFn>("create_disk_scan");
  auto destroy = lib.function<DelDiskScanFn>("del_disk_scan");
  ASSERT_NE(create, nullptr);
  ASSERT_NE(destroy, nullptr);
  IDiskScan* first = create();
  IDiskScan* second = create();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  // Without a running scan, stop returns at once; without collaborators a
  // scan finds nothing to do.
  first->stop();
  EXPECT_EQ(first->scan(), 0);

  destroy(&first);
  EXPECT_EQ(first, nullptr);
  destroy(&first);  // a null pointer: nothing happens
  IDiskScan** none = nullptr;
  destroy(none);
  destroy(&second);
  EXPECT_EQ(second, nullptr);

  lib.close();
  ASSERT_EQ(::chdir(old), 0);
}

}  // namespace
