// The emulated registry: keys, values, views, deletion and enumeration rules,
// the write-denial hook and the autostart mirror of the Run key, all against
// a real SQLite file in the test's own folder.
#include <gtest/gtest.h>

#include <vector>

#include "platform/registry.h"
#include "support/test_env.h"

using namespace platform::registry;

namespace {

// Each test gets a fresh folder. ORVA_REGISTRY points the registry at a database file inside it,
// and XDG_CONFIG_HOME sends autostart files there too. Members are built in declaration order, so
// dir_ exists before the variables name paths in it, and they are restored before the folder goes.
class RegistryTest : public ::testing::Test {
 protected:
  orvatest::TempDir dir_{"reg"};
  orvatest::ScopedEnv db_{"ORVA_REGISTRY", dir_ / "registry.db"};
  orvatest::ScopedEnv config_{"XDG_CONFIG_HOME", dir_ / "config"};
};

TEST_F(RegistryTest, KeysAreCaseInsensitiveAndOpenFailsWhenMissing) {
  Key k;
  // Opening a key that was never created returns kNotFound and leaves the handle closed.
  EXPECT_EQ(kNotFound, Key::open(Root::CurrentUser, L"Software\\Orvanta", Access::Read, View::Default, k));
  EXPECT_FALSE(k.isOpen());

  bool created = false;
  ASSERT_EQ(kOk, Key::create(Root::CurrentUser, L"Software\\Orvanta\\Client", View::Default, k, &created));
  EXPECT_TRUE(created);
  // A second create spelled in another case finds the same key and sets created to false.
  ASSERT_EQ(kOk, Key::create(Root::CurrentUser, L"SOFTWARE\\orvanta\\CLIENT", View::Default, k, &created));
  EXPECT_FALSE(created);

  ASSERT_EQ(kOk, k.setString(L"Language", L"中文"));
  Key again;
  // Leading, trailing and doubled backslashes are ignored in the lookup, and the value name below
  // is matched without regard to case as well.
  ASSERT_EQ(kOk, Key::open(Root::CurrentUser, L"\\software\\\\ORVANTA\\client\\", Access::Read, View::Default, again));
  std::wstring text;
  ASSERT_EQ(kOk, again.getString(L"LANGUAGE", text));
  EXPECT_EQ(L"中文", text);

  // The names keep the case they were created with.
  Key parent;
  ASSERT_EQ(kOk, Key::open(Root::CurrentUser, L"software\\orvanta", Access::Read, View::Default, parent));
  std::wstring name;
  ASSERT_EQ(kOk, parent.subkeyName(0, name));
  EXPECT_EQ(L"Client", name);

  // The roots are separate trees.
  EXPECT_FALSE(Key::exists(Root::LocalMachine, L"Software\\Orvanta"));
  EXPECT_FALSE(Key::exists(Root::ClassesRoot, L"Software\\Orvanta"));
}

// An empty value name addresses the key's default value.
TEST_F(RegistryTest, ValueTypesDefaultValueAndRemoval) {
  Key k;
  ASSERT_EQ(kOk, Key::create(Root::LocalMachine, L"SOFTWARE\\Orvanta", View::Default, k));
  ASSERT_EQ(kOk, k.setString(L"", L"the default"));
  ASSERT_EQ(kOk, k.setDword(L"Count", 0xFFFFFFFEu));

  std::wstring text;
  uint32_t number = 0;
  EXPECT_EQ(kOk, k.getString(L"", text));
  EXPECT_EQ(L"the default", text);
  EXPECT_EQ(kOk, k.getDword(L"count", number));
  EXPECT_EQ(0xFFFFFFFEu, number);
  // Reading a value as the wrong type gives kWrongType, with no conversion. A name that is absent
  // gives kNotFound instead.
  EXPECT_EQ(kWrongType, k.getDword(L"", number));
  EXPECT_EQ(kWrongType, k.getString(L"Count", text));
  EXPECT_EQ(kNotFound, k.getString(L"Missing", text));

  Value v;
  // query returns the value together with its stored type, found here through another spelling of
  // the name.
  ASSERT_EQ(kOk, k.query(L"COUNT", v));
  EXPECT_EQ(ValueType::Dword, v.type);

  // A value may change its type.
  ASSERT_EQ(kOk, k.setString(L"Count", L"7"));
  EXPECT_EQ(kOk, k.getString(L"Count", text));
  EXPECT_EQ(L"7", text);

  EXPECT_EQ(kOk, k.removeValue(L"count"));
  // A second removal reports kNotFound, so removing a value that is already gone is reported.
  EXPECT_EQ(kNotFound, k.removeValue(L"count"));
  EXPECT_EQ(kNotFound, k.getString(L"Count", text));
}

// Subkeys and values are listed by index in name order, ignoring case, not in creation order: b,
// A, c come back as A, b, c, and Alpha comes before zeta.
TEST_F(RegistryTest, EnumerationByIndexInNameOrder) {
  Key k;
  ASSERT_EQ(kOk, Key::create(Root::ClassesRoot, L"CLSID", View::Default, k));
  for (const wchar_t* sub : {L"b-key", L"A-key", L"c-key"}) {
    Key s;
    ASSERT_EQ(kOk, k.createSub(sub, s));
  }
  ASSERT_EQ(kOk, k.setString(L"zeta", L"1"));
  ASSERT_EQ(kOk, k.setDword(L"Alpha", 2));

  std::vector<std::wstring> subs;
  std::wstring name;
  uint32_t i = 0;
  while (k.subkeyName(i, name) == kOk) {
    subs.push_back(name);
    ++i;
  }
  EXPECT_EQ((std::vector<std::wstring>{L"A-key", L"b-key", L"c-key"}), subs);
  // An index past the end gives kNoMoreItems, which is what stops the loop above.
  EXPECT_EQ(kNoMoreItems, k.subkeyName(3, name));

  ValueType type = ValueType::None;
  ASSERT_EQ(kOk, k.valueName(0, name, &type));
  EXPECT_EQ(L"Alpha", name);
  EXPECT_EQ(ValueType::Dword, type);
  ASSERT_EQ(kOk, k.valueName(1, name, &type));
  EXPECT_EQ(L"zeta", name);
  EXPECT_EQ(ValueType::String, type);
  // The type pointer may be left out.
  EXPECT_EQ(kNoMoreItems, k.valueName(2, name));

  uint32_t subkeys = 0, values = 0;
  ASSERT_EQ(kOk, k.counts(subkeys, values));
  EXPECT_EQ(3u, subkeys);
  EXPECT_EQ(2u, values);
}

TEST_F(RegistryTest, DeleteFailsWhileSubkeysExistAndTreeDeleteRemovesAll) {
  Key k;
  ASSERT_EQ(kOk, Key::create(Root::ClassesRoot, L"Orva.Folder\\shell\\open", View::Default, k));
  ASSERT_EQ(kOk, k.setString(L"", L"cmd"));

  // A plain remove refuses a key that has subkeys and takes only the leaf, named here in another
  // case. Its parent stays.
  EXPECT_EQ(kHasSubkeys, Key::remove(Root::ClassesRoot, L"Orva.Folder", View::Default));
  EXPECT_EQ(kOk, Key::remove(Root::ClassesRoot, L"orva.folder\\SHELL\\open", View::Default));
  EXPECT_FALSE(Key::exists(Root::ClassesRoot, L"Orva.Folder\\shell\\open"));
  EXPECT_TRUE(Key::exists(Root::ClassesRoot, L"Orva.Folder\\shell"));
  EXPECT_EQ(kNotFound, Key::remove(Root::ClassesRoot, L"Orva.Folder\\shell\\open", View::Default));

  // A handle to a deleted key no longer reaches it.
  EXPECT_EQ(kNotFound, k.setString(L"x", L"y"));

  ASSERT_EQ(kOk, Key::create(Root::ClassesRoot, L"Orva.Folder\\DefaultIcon", View::Default, k));
  ASSERT_EQ(kOk, Key::create(Root::ClassesRoot, L"Orva.FolderOther", View::Default, k));
  // The tree goes even though it is named in capitals and holds two subkeys, open and DefaultIcon.
  EXPECT_EQ(kOk, Key::removeTree(Root::ClassesRoot, L"ORVA.FOLDER", View::Default));
  EXPECT_FALSE(Key::exists(Root::ClassesRoot, L"Orva.Folder"));
  EXPECT_FALSE(Key::exists(Root::ClassesRoot, L"Orva.Folder\\DefaultIcon"));
  // A sibling that only shares the name's beginning stays.
  EXPECT_TRUE(Key::exists(Root::ClassesRoot, L"Orva.FolderOther"));
  // Roots themselves are never deleted.
  EXPECT_NE(kOk, Key::removeTree(Root::ClassesRoot, L"", View::Default));

  // Names beyond ASCII: the whole tree goes, values included, so that a key
  // made again under the same name starts empty.
  ASSERT_EQ(kOk, Key::create(Root::CurrentUser, L"Software\\Orvanta\\同步\\子项", View::Default, k));
  ASSERT_EQ(kOk, k.setString(L"v", L"old"));
  EXPECT_EQ(kOk, Key::removeTree(Root::CurrentUser, L"Software\\Orvanta\\同步", View::Default));
  EXPECT_FALSE(Key::exists(Root::CurrentUser, L"Software\\Orvanta\\同步\\子项"));
  // The key is new again: reading v below shows that its old value went with the tree.
  ASSERT_EQ(kOk, Key::create(Root::CurrentUser, L"Software\\Orvanta\\同步\\子项", View::Default, k));
  std::wstring text;
  EXPECT_EQ(kNotFound, k.getString(L"v", text));
}

// In the 32-bit view, Wow6432Node is put after the first part of LocalMachine's SOFTWARE paths and
// at the front of ClassesRoot paths. A path that already names it, in any case, is kept as given,
// and SYSTEM and CurrentUser paths are not changed.
TEST_F(RegistryTest, ThirtyTwoBitViewLivesUnderWow6432Node) {
  struct Case {
    Root root;
    const wchar_t* path;
    const wchar_t* stored;
  } cases[] = {
      {Root::LocalMachine, L"SOFTWARE\\Orvanta", L"SOFTWARE\\Wow6432Node\\Orvanta"},
      {Root::LocalMachine, L"software\\wow6432node\\Orvanta", L"software\\wow6432node\\Orvanta"},
      {Root::LocalMachine, L"SYSTEM\\Orvanta", L"SYSTEM\\Orvanta"},
      {Root::ClassesRoot, L"CLSID\\{1}", L"Wow6432Node\\CLSID\\{1}"},
      {Root::CurrentUser, L"Software\\Orvanta", L"Software\\Orvanta"},
  };
  for (const Case& c : cases) {
    Key k;
    ASSERT_EQ(kOk, Key::create(c.root, c.path, View::Bits32, k));
    // storedPath is where the key really lives. Opening that path in the 64-bit view must reach
    // the same value, 32.
    EXPECT_EQ(std::wstring(c.stored), k.storedPath());
    ASSERT_EQ(kOk, k.setDword(L"v", 32));
    // The same key as seen through the native view.
    Key native;
    ASSERT_EQ(kOk, Key::open(c.root, c.stored, Access::Read, View::Bits64, native));
    uint32_t v = 0;
    EXPECT_EQ(kOk, native.getDword(L"v", v));
    EXPECT_EQ(32u, v);
  }
  // The default view is the native one: a 32-bit key is not seen there.
  EXPECT_FALSE(Key::exists(Root::LocalMachine, L"SOFTWARE\\Orvanta", View::Default));
  EXPECT_TRUE(Key::exists(Root::LocalMachine, L"SOFTWARE\\Orvanta", View::Bits32));
  // Subkeys opened from a 32-bit handle stay in that view.
  Key software, sub;
  ASSERT_EQ(kOk, Key::open(Root::LocalMachine, L"SOFTWARE", Access::Write, View::Bits32, software));
  ASSERT_EQ(kOk, software.createSub(L"Other", sub));
  EXPECT_EQ(L"SOFTWARE\\Wow6432Node\\Other", sub.storedPath());
  // removeTree in the 32-bit view removes the redirected key.
  EXPECT_EQ(kOk, Key::removeTree(Root::LocalMachine, L"SOFTWARE\\Orvanta", View::Bits32));
  EXPECT_FALSE(Key::exists(Root::LocalMachine, L"SOFTWARE\\Wow6432Node\\Orvanta"));
}

// ORVA_REGISTRY_DENY_WRITE takes a comma-separated list of short root names. For HKLM and HKCR it
// refuses creation, opening for write, setting values and tree removal, but reads and CurrentUser
// writes still succeed.
TEST_F(RegistryTest, WritesFailWithoutRights) {
  Key existing;
  ASSERT_EQ(kOk, Key::create(Root::LocalMachine, L"SOFTWARE\\Orvanta", View::Default, existing));
  {
    orvatest::ScopedEnv deny("ORVA_REGISTRY_DENY_WRITE", "HKLM, HKCR");
    Key k;
    EXPECT_EQ(kAccessDenied, Key::create(Root::LocalMachine, L"SOFTWARE\\Other", View::Default, k));
    EXPECT_EQ(kAccessDenied, Key::create(Root::ClassesRoot, L"Other", View::Default, k));
    EXPECT_EQ(kAccessDenied, Key::open(Root::LocalMachine, L"SOFTWARE\\Orvanta", Access::Write, View::Default, k));
    // This handle was opened before the variable was set, yet its write is refused: the rule is
    // checked at each write, not only at open.
    EXPECT_EQ(kAccessDenied, existing.setString(L"a", L"b"));
    EXPECT_EQ(kAccessDenied, Key::removeTree(Root::LocalMachine, L"SOFTWARE\\Orvanta", View::Default));
    // Reading and the user's own tree still work.
    EXPECT_EQ(kOk, Key::open(Root::LocalMachine, L"SOFTWARE\\Orvanta", Access::Read, View::Default, k));
    EXPECT_EQ(kOk, Key::create(Root::CurrentUser, L"Software\\Orvanta", View::Default, k));
  }
  {
    orvatest::ScopedEnv deny("ORVA_REGISTRY_DENY_WRITE", "1");
    Key k;
    // The value "1" refuses writes under CurrentUser as well.
    EXPECT_EQ(kAccessDenied, Key::create(Root::CurrentUser, L"Software\\Orvanta", View::Default, k));
  }
  // setWriteDenied sets the same rule from code: "all" refuses every write and an empty string
  // lifts the rule.
  setWriteDenied("all");
  EXPECT_EQ(kAccessDenied, existing.setDword(L"a", 1));
  setWriteDenied("");
  EXPECT_EQ(kOk, existing.setDword(L"a", 1));

  // A handle opened for reading never writes.
  Key readOnly;
  ASSERT_EQ(kOk, Key::open(Root::LocalMachine, L"SOFTWARE\\Orvanta", Access::Read, View::Default, readOnly));
  // Removing a value through a handle opened for reading is refused as well.
  EXPECT_EQ(kAccessDenied, readOnly.setDword(L"a", 2));
  EXPECT_EQ(kAccessDenied, readOnly.removeValue(L"a"));
}

// A string set under CurrentUser's Run key writes config/autostart/<name>.desktop. The Exec line
// quotes each argument separately, keeping the spaced program path as one, and doubles the percent
// sign because % starts a field code in desktop entries.
TEST_F(RegistryTest, RunValueIsMirroredAsAutostartEntry) {
  const std::string file = dir_ / "config/autostart/Orvanta.desktop";
  Key run;
  ASSERT_EQ(kOk, Key::create(Root::CurrentUser, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                             View::Default, run));
  ASSERT_EQ(kOk, run.setString(L"Orvanta", L"\"/opt/my apps/Orva\" -autostart 100%"));
  ASSERT_TRUE(orvatest::exists(file));
  const std::string body = orvatest::readFile(file);
  EXPECT_NE(std::string::npos, body.find("[Desktop Entry]\n"));
  EXPECT_NE(std::string::npos, body.find("Type=Application\n"));
  EXPECT_NE(std::string::npos, body.find("Exec=\"/opt/my apps/Orva\" \"-autostart\" \"100%%\"\n")) << body;

  // A value written through another spelling of the key is the same value.
  Key other;
  // Another case spelling and the 32-bit view still reach this key, since CurrentUser paths are
  // not redirected. Removing the value, named in another case, deletes the file.
  ASSERT_EQ(kOk, Key::open(Root::CurrentUser, L"SOFTWARE\\microsoft\\windows\\currentversion\\RUN", Access::Write,
                           View::Bits32, other));
  ASSERT_EQ(kOk, other.removeValue(L"orvanta"));
  EXPECT_FALSE(orvatest::exists(file));

  // Deleting the key removes the entries of its values; a file the registry
  // did not write is left alone.
  ASSERT_EQ(kOk, run.setString(L"Orvanta", L"/opt/orva/Orva"));
  ASSERT_EQ(kOk, run.setString(L"Mine", L"/usr/bin/mine"));
  orvatest::writeFile(dir_ / "config/autostart/Mine.desktop", "[Desktop Entry]\nExec=mine\n");
  // setString wrote Mine.desktop, and the test then overwrote it. So the file that stays is one
  // whose content the registry did not write, while the registry's own Orvanta.desktop goes with
  // the tree.
  EXPECT_EQ(kOk, Key::removeTree(Root::CurrentUser, L"Software\\Microsoft", View::Default));
  EXPECT_FALSE(orvatest::exists(file));
  EXPECT_TRUE(orvatest::exists(dir_ / "config/autostart/Mine.desktop"));

  // A value of the same name elsewhere does not start anything.
  Key elsewhere;
  // Only CurrentUser's Run key is mirrored: the same path under LocalMachine writes no file.
  ASSERT_EQ(kOk, Key::create(Root::LocalMachine, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                             View::Default, elsewhere));
  ASSERT_EQ(kOk, elsewhere.setString(L"Orvanta", L"/opt/orva/Orva"));
  EXPECT_FALSE(orvatest::exists(file));
}

TEST_F(RegistryTest, ChangesAreSharedThroughTheFile) {
  Key a;
  ASSERT_EQ(kOk, Key::create(Root::CurrentUser, L"Software\\Orvanta", View::Default, a));
  ASSERT_EQ(kOk, a.setDword(L"n", 1));
  // The first write has created the database file named by ORVA_REGISTRY.
  EXPECT_TRUE(orvatest::exists(dir_ / "registry.db"));
  {
    // Another registry file is another registry.
    orvatest::ScopedEnv other("ORVA_REGISTRY", dir_ / "other.db");
    // The switched variable takes effect without any reset, giving an empty registry. After the
    // scope ends, the original file's key is visible again.
    EXPECT_FALSE(Key::exists(Root::CurrentUser, L"Software\\Orvanta"));
  }
  EXPECT_TRUE(Key::exists(Root::CurrentUser, L"Software\\Orvanta"));
  Root r;
  // parseRoot accepts short and long root names in any case. HKU is not one it accepts, so it
  // returns false.
  EXPECT_TRUE(parseRoot("hkcr", r));
  EXPECT_EQ(Root::ClassesRoot, r);
  EXPECT_TRUE(parseRoot("HKEY_LOCAL_MACHINE", r));
  EXPECT_EQ(Root::LocalMachine, r);
  EXPECT_FALSE(parseRoot("HKU", r));
}

}  // namespace
