/*
 * Checks that path lookups follow the environment: ORVA_PROGRAM_DIR overrides the program folder
 * with its trailing slash dropped, XDG_CONFIG_HOME sets the config folder and falls back to
 * ~/.config when empty, and user-dirs.dirs in that folder names the documents folder. It also
 * checks the mode and failure of makeDirs and that sleepMs waits at least its time on the tick
 * counter.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/clock.h"
#include "platform/paths.h"
#include "support/test_env.h"

TEST(PlatformPaths, EnvironmentDecides) {
  orvatest::TempDir t;
  {
    orvatest::ScopedEnv p("ORVA_PROGRAM_DIR", t.path() + "/prog/");
    EXPECT_EQ(platform::programDir(), t.path() + "/prog");
  }
  // Once the override is restored away, the program folder falls back to the executable's folder.
  EXPECT_EQ(platform::programDir(), platform::executableDir());
  orvatest::ScopedEnv c("XDG_CONFIG_HOME", t.path() + "/cfg");
  EXPECT_EQ(platform::configHome(), t.path() + "/cfg");
  EXPECT_EQ(platform::productConfigDir(), t.path() + "/cfg/orvanta");
  {
    orvatest::ScopedEnv unset("XDG_CONFIG_HOME", "");
    EXPECT_EQ(platform::configHome(), platform::homeDir() + "/.config");
  }
  orvatest::writeFile(t.path() + "/cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(platform::documentsDir(), platform::homeDir() + "/Dokumente");
  // The file has no desktop entry, so that lookup falls back to $HOME/Desktop.
  EXPECT_EQ(platform::desktopDir(), platform::homeDir() + "/Desktop");
}

TEST(PlatformPaths, MakeDirsAndClock) {
  orvatest::TempDir t;
  EXPECT_TRUE(platform::makeDirs(t.path() + "/a/b/c", 0700));
  struct stat st;
  ASSERT_EQ(::stat((t.path() + "/a/b/c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  orvatest::writeFile(t.path() + "/file", "x");
  // Creating a folder below a regular file fails.
  EXPECT_FALSE(platform::makeDirs(t.path() + "/file/sub"));
  const uint64_t t0 = platform::tickCountMs();
  platform::sleepMs(20);
  EXPECT_GE(platform::tickCountMs() - t0, 20u);
}
