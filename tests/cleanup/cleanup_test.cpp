// OrvantaCleanup run as the uninstaller runs it: the command-line table, and
// one run per line of the product's key list after the client and the
// extension have written their keys, with other software's keys beside them.
#include <gtest/gtest.h>

#include <QString>
#include <fstream>

#include "client/orva_util.h"
#include "explorer_ext/host/shell_core.h"
#include "explorer_ext/registry_snapshot.h"
#include "explorer_ext/run_program.h"
#include "platform/registry.h"
#include "support/test_env.h"

using namespace orvatest;
namespace reg = platform::registry;

namespace {

ProgramRun runCleanup(const std::vector<std::string>& args) {
  return runProgram(binDir() + "/OrvantaCleanup", args);
}

void makeKey(reg::Root root, const std::wstring& path, const std::wstring& value = L"v") {
  reg::Key k;
  ASSERT_EQ(reg::kOk, reg::Key::create(root, path, reg::View::Default, k));
  ASSERT_EQ(reg::kOk, k.setString(L"", value));
}

class CleanupTest : public ::testing::Test {
 protected:
  TempDir dir_{"cleanup"};
  ScopedEnv db_{"ORVA_REGISTRY", dir_ / "registry.db"};
};

TEST_F(CleanupTest, CommandLines) {
  const std::wstring kB = L"SOFTWARE\\A\\B";
  const struct Case {
    std::vector<std::string> args;
    reg::Root root;       // where the tree goes, when it goes
    bool treeGone;        // B and below
    bool topGone;         // the key directly below the root
    const char* output;
  } cases[] = {
      {{"-u", "SOFTWARE\\A\\B", "HKLM"}, reg::Root::LocalMachine, true, false, ""},
      {{"/u", "SOFTWARE/A/B", "hkcr"}, reg::Root::ClassesRoot, true, false, ""},
      {{"-u", "Top", "HKLM"}, reg::Root::LocalMachine, false, true, ""},
      {{"-u", "SOFTWARE\\A\\B", "HKLM", "more", "args"}, reg::Root::LocalMachine, true, false, ""},
      {{"-U", "SOFTWARE\\A\\B", "HKLM"}, reg::Root::LocalMachine, false, false, ""},
      {{"-uu", "SOFTWARE\\A\\B", "HKLM"}, reg::Root::LocalMachine, false, false, ""},
      {{"-x", "SOFTWARE\\A\\B", "HKLM"}, reg::Root::LocalMachine, false, false, ""},
      {{"xu", "SOFTWARE\\A\\B", "HKLM"}, reg::Root::LocalMachine, false, false, ""},
      {{"-u", "SOFTWARE\\A\\B", "HKCU"}, reg::Root::CurrentUser, false, false, ""},
      {{"-u", "SOFTWARE\\A\\B", ""}, reg::Root::LocalMachine, false, false, ""},
      {{"-u", "", "HKLM"}, reg::Root::LocalMachine, false, false, ""},
      {{"-u", "\\/\\", "HKLM"}, reg::Root::LocalMachine, false, false, ""},  // would name the root
      {{"-u"}, reg::Root::LocalMachine, false, false, ""},
      {{}, reg::Root::LocalMachine, false, false, ""},
      {{"-u", "SOFTWARE\\A\\Missing", "HKLM"}, reg::Root::LocalMachine, false, false, "can't open the regedit"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    for (reg::Root root : {reg::Root::LocalMachine, reg::Root::ClassesRoot, reg::Root::CurrentUser}) {
      makeKey(root, kB + L"\\C\\D");
      makeKey(root, kB);
      makeKey(root, L"SOFTWARE\\A\\Sibling");
      makeKey(root, L"Top\\Sub\\Leaf");
    }
    const ProgramRun r = runCleanup(c.args);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ(c.output, r.output);
    for (reg::Root root : {reg::Root::LocalMachine, reg::Root::ClassesRoot, reg::Root::CurrentUser}) {
      const bool here = root == c.root;
      EXPECT_EQ(here && c.treeGone, !reg::Key::exists(root, kB)) << int(root);
      EXPECT_EQ(here && c.treeGone, !reg::Key::exists(root, kB + L"\\C\\D")) << int(root);
      EXPECT_TRUE(reg::Key::exists(root, L"SOFTWARE\\A\\Sibling"));
      EXPECT_EQ(here && c.topGone, !reg::Key::exists(root, L"Top")) << int(root);
    }
  }
}

TEST_F(CleanupTest, TheProductKeyListRemovesExactlyTheProductsKeys) {
  // A system as it stands before the product: the shell's own keys and other software's.
  ovhost::ensureSystemShellKeys();
  const std::wstring shell = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer";
  makeKey(reg::Root::LocalMachine, shell + L"\\MyComputer\\NameSpace\\{11111111-2222-3333-4444-555555555555}");
  makeKey(reg::Root::LocalMachine, shell + L"\\ShellIconOverlayIdentifiers\\ OtherOverlay");
  for (const wchar_t* key : {L"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32",
                             L"*\\shellex\\ContextMenuHandlers\\Other", L"AppID\\{11111111-2222-3333-4444-555555555555}",
                             L"TypeLib\\{11111111-2222-3333-4444-555555555555}\\1.0",
                             L"Interface\\{11111111-2222-3333-4444-555555555555}",
                             L"Directory\\Background\\ShellEx\\ContextMenuHandlers\\Other",
                             L"OV_OvExplorerExt.changed_icon.2"}) {
    makeKey(reg::Root::ClassesRoot, key);
  }
  const auto before = registrySnapshot();

  // The client's writers: the folder under My Computer, and the overlay
  // identifiers it writes at login.
  OrvaUtil::setSyncDirW(platform::utf8ToWide(dir_ / "Sync"));
  OrvaUtil::registerComputerFolder(QString("Orvanta"), QString("tip"), QString("local"));
  makeKey(reg::Root::LocalMachine, shell + L"\\ShellIconOverlayIdentifiers\\!HalvernChanged",
          L"{97385343-B785-4D63-BC55-06F197092FAC}");
  makeKey(reg::Root::LocalMachine, shell + L"\\ShellIconOverlayIdentifiers\\!HalvernSynced",
          L"{CF952175-8F15-47C4-B08C-60D1558E4020}");
  // The extension's registration.
  {
    ovhost::LoadedModule ext;
    ASSERT_TRUE(ext.load(binDir() + "/libOvExplorerExt.so"));
    ASSERT_EQ(platform::com::S_OK, ext.registerServer());
  }
  ASSERT_TRUE(reg::Key::exists(reg::Root::ClassesRoot, L"CLSID\\{3249F69D-1257-48f9-BA0E-179A27BF6340}\\ShellFolder"));

  std::ifstream list(binDir() + "/product_keys.txt");
  ASSERT_TRUE(list.good());
  std::string line;
  size_t runs = 0;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    ASSERT_NE(std::string::npos, tab) << line;
    const ProgramRun r = runCleanup({"-u", line.substr(tab + 1), line.substr(0, tab)});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.output) << line;  // every listed key was there
    ++runs;
  }
  EXPECT_GT(runs, 0u);

  const auto after = registrySnapshot();
  EXPECT_TRUE(added(after, before).empty());  // other software's keys stay
  // What stays of the product: the parents its writers made where a fresh
  // system had none, and the approval value, which only unregistering removes.
  const std::set<std::string> left = {
      "HKCR\\Directory", "HKCR\\Directory\\Background", "HKCR\\Directory\\Background\\ShellEx",
      "HKCR\\Directory\\Background\\ShellEx\\ContextMenuHandlers", "HKCR\\TypeLib", "HKCR\\Interface",
      "HKCR\\AppID",
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved "
      "[{49E3CD06-1D90-4387-90D5-60021436EEDB}]=halvernContextMenuExt"};
  std::set<std::string> stays = added(before, after);
  for (const std::string& s : left) stays.erase(s);
  EXPECT_TRUE(stays.empty()) << *stays.begin();
}

}  // namespace
