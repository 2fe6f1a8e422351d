// Key-tree deletion over the emulated registry: depth-first removal below a
// key, the key kept, the report for a key that does not open, and the view.
#include <gtest/gtest.h>

#include "shared/registry_tree.h"
#include "support/test_env.h"

using namespace platform::registry;

namespace {

// Each test gets its own temporary folder and points ORVA_REGISTRY at a database file inside it.
// dir_ is declared first because members are built in declaration order and db_ uses its path.
class RegistryTreeTest : public ::testing::Test {
 protected:
  orvatest::TempDir dir_{"regtree"};
  orvatest::ScopedEnv db_{"ORVA_REGISTRY", dir_ / "registry.db"};

  // Creates a key and sets its default value to "v:" plus the path, so a surviving key can be told
  // apart from a recreated one.
  static void make(Root root, const std::wstring& path, View view = View::Bits64) {
    Key k;
    ASSERT_EQ(kOk, Key::create(root, path, view, k));
    ASSERT_EQ(kOk, k.setString(L"", L"v:" + path));
  }
};

TEST_F(RegistryTreeTest, RemovesEverythingBelowAndKeepsTheKeyAndItsValues) {
  const std::wstring top = L"CLSID\\{3249F69D-1257-48f9-BA0E-179A27BF6340}";
  make(Root::ClassesRoot, top);
  for (const wchar_t* sub : {L"\\DefaultIcon", L"\\Instance\\InitPropertyBag\\Deep", L"\\Instance\\Other",
                             L"\\ShellFolder", L"\\InprocServer32"}) {
    make(Root::ClassesRoot, top + sub);
  }
  make(Root::ClassesRoot, L"CLSID\\{Foreign}\\Child");

  ::testing::internal::CaptureStdout();
  // DeleteRegistryTree returns 1 on success, while DeleteRegistryTreeEx returns 0. The second call
  // runs on the already emptied key, and neither call prints anything.
  EXPECT_EQ(1, DeleteRegistryTree(Root::ClassesRoot, top));
  EXPECT_EQ(0, DeleteRegistryTreeEx(Root::ClassesRoot, top));
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());

  Key k;
  ASSERT_EQ(kOk, Key::open(Root::ClassesRoot, top, Access::Read, View::Bits64, k));
  // subkeys starts at 9, so the check proves that counts wrote it.
  uint32_t subkeys = 9, values = 0;
  ASSERT_EQ(kOk, k.counts(subkeys, values));
  EXPECT_EQ(0u, subkeys);
  std::wstring text;
  EXPECT_EQ(kOk, k.getString(L"", text));
  EXPECT_EQ(L"v:" + top, text);
  // A sibling key outside top is left untouched.
  EXPECT_TRUE(Key::exists(Root::ClassesRoot, L"CLSID\\{Foreign}\\Child"));
}

TEST_F(RegistryTreeTest, AKeyThatDoesNotOpenIsReportedOnStandardOutput) {
  make(Root::LocalMachine, L"SOFTWARE\\Kept");
  struct Case {
    const wchar_t* path;
  } cases[] = {{L"SOFTWARE\\Missing"}, {L""}, {L"\\\\"}};
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    // A missing key, an empty path and a path made only of separators all fail to open. The first
    // function returns 0 and prints the message without a newline; the Ex form returns 1, and its
    // output is discarded.
    EXPECT_EQ(0, DeleteRegistryTree(Root::LocalMachine, c.path)) << c.path;
    EXPECT_EQ("can't open the regedit", ::testing::internal::GetCapturedStdout());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(1, DeleteRegistryTreeEx(Root::LocalMachine, c.path));
    ::testing::internal::GetCapturedStdout();
  }
  // The root itself is never emptied.
  EXPECT_TRUE(Key::exists(Root::LocalMachine, L"SOFTWARE\\Kept"));
}

TEST_F(RegistryTreeTest, WorksInTheGivenViewOnly) {
  make(Root::LocalMachine, L"SOFTWARE\\Orvanta\\A\\B", View::Bits64);
  make(Root::LocalMachine, L"SOFTWARE\\Orvanta\\A\\B", View::Bits32);
  // Keys of the 32-bit view appear under Wow6432Node; removing the tree in that view leaves the
  // 64-bit copy in place.
  EXPECT_EQ(1, DeleteRegistryTree(Root::LocalMachine, L"SOFTWARE\\Orvanta", View::Bits32));
  EXPECT_FALSE(Key::exists(Root::LocalMachine, L"SOFTWARE\\Wow6432Node\\Orvanta\\A"));
  EXPECT_TRUE(Key::exists(Root::LocalMachine, L"SOFTWARE\\Orvanta\\A\\B"));
  EXPECT_EQ(IsNative64BitSystem() ? View::Bits64 : View::Bits32, ProductRegistryView());
}

}  // namespace
