/*
 * Loads two builds of a small module into one process and checks that each keeps its own copies of
 * the shared globals, that loading one module twice reuses the loaded instance, and that only its
 * exported functions are visible. A forked child then loads the installation key from a file, and
 * the parent checks that the file and folder permissions were narrowed.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dynamic_library.h"
#include "shared/shared_constants.h"
#include "support/test_env.h"

namespace {
// Opens a module and looks up its five exports by name; the test asserts the pointers are set
// before calling them.
struct Module {
  platform::DynamicLibrary lib;
  const void* (*utilLog)() = nullptr;
  const void* (*md5Empty)() = nullptr;
  const char* (*cryptKey)() = nullptr;
  void (*setState)(const char*) = nullptr;
  const char* (*state)() = nullptr;

  explicit Module(const std::string& name) {
    EXPECT_TRUE(lib.open(name)) << lib.lastError();
    utilLog = lib.function<const void* (*)()>("module_util_log");
    md5Empty = lib.function<const void* (*)()>("module_md5_empty");
    cryptKey = lib.function<const char* (*)()>("module_crypt_key");
    setState = lib.function<void (*)(const char*)>("module_set_state");
    state = lib.function<const char* (*)()>("module_state");
  }
};
}  // namespace

TEST(ModuleGlobals, EachLibraryKeepsItsOwnCopy) {
  // Modules are found through ORVA_PROGRAM_DIR, pointed at the test binaries.
  orvatest::ScopedEnv programDir("ORVA_PROGRAM_DIR", orvatest::binDir());
  // The test expects a name to open both with and without the .dll suffix.
  Module a("orva_test_module_a.dll");
  Module b("orva_test_module_b");
  ASSERT_TRUE(a.utilLog && b.utilLog && a.state && b.state);
  EXPECT_NE(a.utilLog(), b.utilLog());
  EXPECT_NE(a.md5Empty(), b.md5Empty());
  a.setState("changed in a");
  EXPECT_STREQ(a.state(), "changed in a");
  // Module b still holds its initial state, so setting a's state did not reach b.
  EXPECT_STREQ(b.state(), "b");
  // Only the exported functions are visible; the shared code is not.
  EXPECT_EQ(a.lib.symbol("_Z7utilLogv"), nullptr);
  // Both modules read the same installation key.
  EXPECT_EQ(std::string(a.cryptKey()).size(), 30u);
  EXPECT_STREQ(a.cryptKey(), b.cryptKey());
}

TEST(ModuleGlobals, LoadingTwiceIsOneInstance) {
  orvatest::ScopedEnv programDir("ORVA_PROGRAM_DIR", orvatest::binDir());
  Module first("orva_test_module_a");
  first.setState("kept");
  Module second("orva_test_module_a");
  EXPECT_STREQ(second.state(), "kept");
  platform::DynamicLibrary missing;
  EXPECT_FALSE(missing.open("NoSuchLibrary.dll"));
  EXPECT_FALSE(missing.lastError().empty());
}

TEST(InstallationKey, AKeyFileOthersCanReadIsNarrowedWhenLoaded) {
  orvatest::TempDir dir;
  const std::string folder = dir / "conf";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string file = folder + "/crypt.key";
  orvatest::writeFile(file, "0123456789abcdefghijABCDEFGHIJ\n");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  // The key is loaded once a process: load it in a fresh one.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child sets the key file path and reports through its exit status. The expected key lacks
  // the file's trailing newline. _exit skips the exit handlers and stream flushing inherited from
  // the test process.
  if (child == 0) {
    ::setenv("ORVA_CRYPT_KEY_FILE", file.c_str(), 1);
    ::_exit(cryptKey() == "0123456789abcdefghijABCDEFGHIJ" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Loading narrowed the file from 0644 to 0600 and the folder from 0755 to 0700.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
