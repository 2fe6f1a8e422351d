// The extension as the file manager meets it: registered through
// orva-shell-host, listed as the client lists its overlay identifiers, and
// asked through the host program and through the shell core's C face.
#include <gtest/gtest.h>

#include "explorer_ext/host/orva_shell_core.h"
#include "overlay_keys.h"
#include "run_program.h"
#include "support/test_env.h"
#include "sync_state_writer.h"

using namespace orvatest;
namespace {

class ShellHostTest : public ::testing::Test {
 protected:
  // Each test registers the built extension through the host program, writes the identifier keys,
  // and publishes a table with three roots in which only /Sync/a.txt has status 1.
  void SetUp() override {
    ASSERT_EQ(0, host({"register", binDir() + "/libOvExplorerExt.so"}).exitCode);
    writeOverlayIdentifierKeys();
    writer_.publish(SyncStateWriter::table({{"/Sync", 0}, {"/Work", 0}, {"/Team", 0}, {"/Sync/a.txt", 1}}));
  }
  static ProgramRun host(const std::vector<std::string>& args) {
    return runProgram(binDir() + "/orva-shell-host", args);
  }

  TempDir dir_{"host"};
  // Uses dir_, which is declared before it and is therefore built first.
  ScopedEnv db_{"ORVA_REGISTRY", dir_ / "registry.db"};
  SyncStateWriter writer_;
};

TEST_F(ShellHostTest, TheHostProgramShowsOverlaysAndMenus) {
  const struct Case {
    std::vector<std::string> args;
    const char* output;
  } cases[] = {
      {{"overlay", "/Sync/a.txt", "/Sync/b.txt", "/Else/c"},
       "/Sync/a.txt\t!HalvernChanged\torva-changed\t0\n"
       "/Sync/b.txt\t!HalvernSynced\torva-synced\t4\n"
       "/Else/c\t-\n"},
      {{"menu", "--invoke", "2", "/test/halvern/a.txt", "/test/halvern/b.txt"},
       "----\n4\t澜汐云盘\t[bitmap]\n  1\t立刻同步一次(&I)\n  2\t外链\n  3\t共享\n----\n"
       "[ATLShellExtContextMenuHandler]\n1, The selected file is:\n\n/test/halvern/a.txt\n"},
      {{"menu", "--background", "/test/halvern/dir"}, "----\n2\t澜汐云盘\t[bitmap]\n  1\t立刻同步一次(&I)\n----\n"},
      {{"menu", "/elsewhere/a.txt"}, "(no entries)\n"},
  };
  // Each case runs the host program as a new process. For overlay, each path prints its identifier
  // name, emblem and icon index, or - when no identifier claims it; /Sync/a.txt goes to the
  // changed identifier because its record has status 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const ProgramRun r = host(c.args);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ(c.output, r.output);
  }

  // Unregistered, the listed identifiers lead nowhere.
  ASSERT_EQ(0, host({"unregister", binDir() + "/libOvExplorerExt.so"}).exitCode);
  // The same path that showed !HalvernChanged above now gets -.
  EXPECT_EQ("/Sync/a.txt\t-\n", host({"overlay", "/Sync/a.txt"}).output);
}

// Callback for orva_shell_menu_invoke: it stores the box as title|text in the std::string passed
// as data, replacing any earlier box.
void recordBox(const char* text, const char* title, void* data) {
  *static_cast<std::string*>(data) = std::string(title) + "|" + text;
}

TEST_F(ShellHostTest, TheCoreGivesEmblemsAndMenusInC) {
  OrvaShellCore* core = orva_shell_core_new();
  char emblem[64];
  // Returns 1 and writes the emblem name when an identifier claims the path, and 0 when none does.
  EXPECT_EQ(1, orva_shell_core_emblem(core, "/Sync/a.txt", emblem, sizeof emblem));
  EXPECT_STREQ("orva-changed", emblem);
  EXPECT_EQ(1, orva_shell_core_emblem(core, "/Sync/new.txt", emblem, sizeof emblem));
  EXPECT_STREQ("orva-synced", emblem);
  EXPECT_EQ(0, orva_shell_core_emblem(core, "/Else/c", emblem, sizeof emblem));
  // A buffer of 5 cannot hold orva-changed and its terminator, so the call returns 0 even though
  // the path is claimed.
  EXPECT_EQ(0, orva_shell_core_emblem(core, "/Sync/a.txt", emblem, 5));  // no room for the name

  const char* paths[] = {"/test/halvern/a.txt"};
  OrvaShellMenu* menu = orva_shell_core_menu(core, paths, 1, 0);
  ASSERT_NE(nullptr, menu);
  const OrvaShellMenuEntry* entries = nullptr;
  // Six flat entries: a separator, the submenu head, its three items with parent 1, and a closing
  // separator with parent -1.
  ASSERT_EQ(6u, orva_shell_menu_entries(menu, &entries));
  EXPECT_TRUE(entries[0].separator);
  EXPECT_STREQ("澜汐云盘", entries[1].text);
  EXPECT_TRUE(entries[1].has_submenu);
  EXPECT_EQ(1, entries[2].parent);
  EXPECT_STREQ("外链", entries[3].text);
  EXPECT_STREQ("对文件发布外链", entries[3].help);
  EXPECT_EQ(-1, entries[5].parent);

  // A menu keeps what it needs after the core is let go.
  EXPECT_EQ(nullptr, orva_shell_core_menu(core, paths, 0, 0));
  // The core is freed before the menu is used, so invoking below shows that the menu does not
  // depend on it.
  orva_shell_core_free(core);

  std::string box;
  // entries[4] is the third submenu item; the call returns 0 and the box text reaches recordBox.
  EXPECT_EQ(0, orva_shell_menu_invoke(menu, entries[4].id, recordBox, &box));
  EXPECT_EQ("ATLShellExtContextMenuHandler|2, The selected file is:\n\n/test/halvern/a.txt", box);
  // An id that no entry has gives a negative result.
  EXPECT_GT(0, orva_shell_menu_invoke(menu, 999, recordBox, &box));
  orva_shell_menu_unref(menu);
}

}  // namespace
