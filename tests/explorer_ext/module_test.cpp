// The module's exports: registration and unregistration in the registry,
// per-user installation, class factories, aggregation and unloading.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "ext_module.h"
#include "platform/registry.h"
#include "registry_snapshot.h"

using namespace orvatest;
using namespace platform::com;
namespace reg = platform::registry;

namespace {

// These GUID strings are matched against snapshot lines. The class under kChanged is also
// addressed by literal in the stale-key and install tests.
const std::string kChanged = "{97385343-B785-4D63-BC55-06F197092FAC}";
const std::string kSynced = "{CF952175-8F15-47C4-B08C-60D1558E4020}";
const std::string kMenu = "{49E3CD06-1D90-4387-90D5-60021436EEDB}";
const std::string kLib = "{AB1DFECF-C0D1-4B13-9DBB-5DC9BE369726}";
const std::string kAppId = "{1FCC6894-BD69-4331-B8F7-7B2B2E09D209}";
// The root is spelled HKLM, as the snapshot lines render it.
const std::string kApproved = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

// dir_ and db_ give each test a fresh registry file before SetUp runs. SetUp seeds another
// extension's entries so the tests can check that registration and unregistration leave them
// alone.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // S_OK here means no object or lock is left over from an earlier test.
    ASSERT_TRUE(extModule().canUnloadNow() == S_OK);
    ovhost::ensureSystemShellKeys();
    // What other software already keeps there.
    set(reg::Root::ClassesRoot, L"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", L"", L"other.so");
    set(reg::Root::ClassesRoot, L"*\\shellex\\ContextMenuHandlers\\Other", L"", L"{11111111-2222-3333-4444-555555555555}");
    set(reg::Root::LocalMachine, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved",
        L"{11111111-2222-3333-4444-555555555555}", L"Other");
  }
  // Create opens the key or makes it, with its parents. An ASSERT failure here returns only from
  // this helper; the caller carries on, with the failure recorded.
  static void set(reg::Root root, const std::wstring& path, const std::wstring& name, const std::wstring& value) {
    reg::Key k;
    ASSERT_EQ(reg::kOk, reg::Key::create(root, path, reg::View::Default, k));
    ASSERT_EQ(reg::kOk, k.setString(name, value));
  }
  // Runs a step in a child process, for the switch that holds for the rest of a process.
  static int inChild(const std::function<int()>& step) {
    // The child leaves through _exit with the step's result, so no test teardown or exit handlers
    // run there. The result is -1 when the child did not exit normally. The child's registry
    // writes go to the same file, so the parent sees them afterwards.
    const pid_t pid = fork();
    if (pid == 0) _exit(step());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // dir_ must be declared before db_, whose path depends on it. Destruction runs in reverse order,
  // so the variable is restored before the directory goes.
  TempDir dir_{"extreg"};
  ScopedEnv db_{"ORVA_REGISTRY", dir_ / "registry.db"};
};

TEST_F(ModuleTest, UnregisteringRemovesWhatRegisteringWrote) {
  // added(a, b) gives the lines present in b but not in a. Each line is "KEY [name]=value", with
  // [] for the default value, or a bare key.
  const auto before = registrySnapshot();
  ASSERT_EQ(S_OK, extModule().registerServer());
  const auto registered = added(before, registrySnapshot());
  const std::string module = extModulePath();
  for (const std::string& line : std::vector<std::string>{
           kApproved + " [" + kMenu + "]=halvernContextMenuExt",
           "HKCR\\AppID\\" + kAppId + " []=OvExplorerExt",
           "HKCR\\AppID\\OvExplorerExt.DLL [AppID]=" + kAppId,
           "HKCR\\CLSID\\" + kChanged + " []=changed_icon Class",
           "HKCR\\CLSID\\" + kChanged + "\\InprocServer32 []=" + module,
           "HKCR\\CLSID\\" + kChanged + "\\InprocServer32 [ThreadingModel]=Apartment",
           "HKCR\\CLSID\\" + kChanged + "\\Programmable",
           "HKCR\\CLSID\\" + kSynced + "\\ProgID []=OV_OvExplorerExt.halvern_icon.1",
           "HKCR\\CLSID\\" + kSynced + "\\TypeLib []=" + kLib,
           "HKCR\\OV_OvExplorerExt.halvern_icon\\CurVer []=OV_OvExplorerExt.halvern_icon.1",
           "HKCR\\OV_OvExplorerExt.error_icon.1\\CLSID []={136F1627-D00F-4B66-ABCF-86C7143834C7}",
           "HKCR\\OvExplorerExt.HalvernContextMenuExt []=HalvernContextMenuExt Class",
           "HKCR\\CLSID\\" + kMenu + "\\VersionIndependentProgID []=OvExplorerExt.HalvernContextMenuExt",
           "HKCR\\*\\shellex\\ContextMenuHandlers\\" + kMenu,
           "HKCR\\Directory\\Background\\ShellEx\\ContextMenuHandlers\\" + kMenu,
           "HKCR\\TypeLib\\" + kLib + "\\1.0 []=OvExplorerExt 1.0 类型库",
           "HKCR\\TypeLib\\" + kLib + "\\1.0\\0\\win64 []=" + module,
           "HKCR\\Interface\\{03247A67-8452-4D25-9A8F-15424AB97ECA} []=Ichanged_icon",
           "HKCR\\Interface\\{FE4286C1-B8F7-4C2B-803A-217005D3DDCA}\\TypeLib [Version]=1.0",
       }) {
    EXPECT_TRUE(registered.count(line)) << line;
  }
  // Registration itself writes no overlay identifier keys; the file-manager test writes them
  // separately.
  for (const std::string& line : registered) {
    EXPECT_EQ(std::string::npos, line.find("ShellIconOverlayIdentifiers")) << line;
  }

  ASSERT_EQ(S_OK, extModule().unregisterServer());
  const auto after = registrySnapshot();
  // Nothing that existed before registration is missing afterwards, so the other extension's keys
  // survive.
  EXPECT_TRUE(added(after, before).empty());  // nothing of others' is gone
  const std::set<std::string> kept = {
      "HKCR\\AppID", "HKCR\\TypeLib", "HKCR\\Interface", "HKCR\\Directory", "HKCR\\Directory\\Background",
      "HKCR\\Directory\\Background\\ShellEx", "HKCR\\Directory\\Background\\ShellEx\\ContextMenuHandlers"};
  // What remains is exactly these parent keys: registration created them, and unregistration
  // leaves them in place.
  EXPECT_EQ(kept, added(before, after));

  // Unregistering again finds nothing to remove and is no error.
  EXPECT_EQ(S_OK, extModule().unregisterServer());
}

// The stale subkey disappears while ProgID appears, so registration rewrites the whole class key
// instead of adding to it.
TEST_F(ModuleTest, RegistrationReplacesAStaleClassKey) {
  set(reg::Root::ClassesRoot, L"CLSID\\{97385343-B785-4D63-BC55-06F197092FAC}\\Stale", L"", L"old");
  ASSERT_EQ(S_OK, extModule().registerServer());
  EXPECT_FALSE(reg::Key::exists(reg::Root::ClassesRoot, L"CLSID\\{97385343-B785-4D63-BC55-06F197092FAC}\\Stale"));
  EXPECT_TRUE(reg::Key::exists(reg::Root::ClassesRoot, L"CLSID\\{97385343-B785-4D63-BC55-06F197092FAC}\\ProgID"));
  ASSERT_EQ(S_OK, extModule().unregisterServer());
}

// Only a command line equal to "user", in any letter case, installs per user under
// HKCU\Software\Classes; anything else, or none, installs under HKCR. Uninstalling with the same
// command line removes both.
TEST_F(ModuleTest, InstallForTheUserOnlyWithTheWholeWordUser) {
  const std::wstring cls = L"CLSID\\{97385343-B785-4D63-BC55-06F197092FAC}\\InprocServer32";
  const struct Case {
    const char16_t* commandLine;
    bool perUser;
  } cases[] = {{u"USER", true}, {u"user", true}, {u"userx", false}, {u"use", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine ? platform::utf16ToUtf8(c.commandLine) : "(none)");
    // Exit code 0 means install returned S_OK in the child.
    ASSERT_EQ(0, inChild([&] { return extModule().install(true, c.commandLine) == S_OK ? 0 : 1; }));
    EXPECT_EQ(c.perUser, reg::Key::exists(reg::Root::CurrentUser, L"Software\\Classes\\" + cls));
    EXPECT_EQ(!c.perUser, reg::Key::exists(reg::Root::ClassesRoot, cls));
    ASSERT_EQ(0, inChild([&] { return extModule().install(false, c.commandLine) == S_OK ? 0 : 1; }));
    EXPECT_FALSE(reg::Key::exists(reg::Root::CurrentUser, L"Software\\Classes\\" + cls));
    EXPECT_FALSE(reg::Key::exists(reg::Root::ClassesRoot, cls));
  }
}

TEST_F(ModuleTest, AFailedRegistrationIsUndoneAndReported) {
  // Without the Shell Extensions tree, writing the approval fails with kNotFound. That error is
  // returned as an HRESULT, and everything written before it is removed again.
  ASSERT_EQ(reg::kOk, reg::Key::removeTree(reg::Root::LocalMachine,
                                           L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions",
                                           reg::View::Default));
  const auto before = registrySnapshot();
  EXPECT_EQ(hresultFromWin32(reg::kNotFound), extModule().install(true, nullptr));
  EXPECT_EQ(before, registrySnapshot());

  // A registry without write rights for the classes: nothing stays half written.
  ovhost::ensureSystemShellKeys();
  const auto ready = registrySnapshot();
  {
    // While this is set, writes under HKCR are refused. The variable is restored when the block
    // ends, before the final snapshot.
    ScopedEnv deny("ORVA_REGISTRY_DENY_WRITE", "HKCR");
    EXPECT_EQ(hresultFromWin32(reg::kAccessDenied), extModule().install(true, nullptr));
  }
  EXPECT_EQ(ready, registrySnapshot());
}

// An outer object that counts the references its inner objects pass on.
struct Outer final : IUnknown {
  // refs starts at 1 for the test's own reference. AddRef and Release only count, since the object
  // lives on the stack, and QueryInterface answers nothing.
  int refs = 1;
  HRESULT QueryInterface(const GUID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
};

TEST_F(ModuleTest, ClassFactoriesInterfacesAndUnloading) {
  // Starts non-null so the test can see a failed getClassObject clear it.
  void* out = &out;
  // IID_IDispatch stands here as a class id that the module does not serve.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, extModule().getClassObject(IID_IDispatch, IID_IClassFactory, &out));
  EXPECT_EQ(nullptr, out);

  // Which interfaces each class answers.
  const GUID* all[] = {&ovext::IID_Ichanged_icon, &ovext::IID_Ihalvern_icon, &ovext::IID_Iconflict_icon,
                       &ovext::IID_Ierror_icon, &IID_IDispatch, &IID_IShellIconOverlayIdentifier,
                       &IID_IShellExtInit, &IID_IContextMenu, &ovext::IID_IHalvernContextMenuExt};
  const struct Case {
    const GUID& clsid;
    std::set<const GUID*> answers;
  } cases[] = {
      {ovext::CLSID_changed_icon, {&ovext::IID_Ichanged_icon, &IID_IDispatch, &IID_IShellIconOverlayIdentifier}},
      {ovext::CLSID_halvern_icon, {&ovext::IID_Ihalvern_icon, &IID_IDispatch, &IID_IShellIconOverlayIdentifier}},
      {ovext::CLSID_conflict_icon, {&ovext::IID_Iconflict_icon, &IID_IDispatch, &IID_IShellIconOverlayIdentifier}},
      {ovext::CLSID_error_icon, {&ovext::IID_Ierror_icon, &IID_IDispatch, &IID_IShellIconOverlayIdentifier}},
      {ovext::CLSID_HalvernContextMenuExt, {&IID_IShellExtInit, &IID_IContextMenu}},
  };
  // For each class, every listed interface is asked for. The set answered must match exactly, and
  // each answered pointer must give back the same IUnknown. A live object keeps the module from
  // unloading.
  for (const Case& c : cases) {
    auto* obj = createExtObject<IUnknown>(c.clsid, IID_IUnknown);
    ASSERT_NE(nullptr, obj);
    EXPECT_EQ(S_FALSE, extModule().canUnloadNow());
    for (const GUID* iid : all) {
      void* p = nullptr;
      const HRESULT hr = obj->QueryInterface(*iid, &p);
      EXPECT_EQ(c.answers.count(iid) ? S_OK : E_NOINTERFACE, hr) << ovext::guidText(*iid).size();
      if (p) {
        // Every interface leads back to the same object.
        IUnknown* identity = nullptr;
        static_cast<IUnknown*>(p)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        EXPECT_EQ(obj, identity);
        identity->Release();
        static_cast<IUnknown*>(p)->Release();
      }
    }
    if (c.answers.count(&IID_IDispatch)) {
      IDispatch* d = nullptr;
      ASSERT_EQ(S_OK, obj->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)));
      // Preset to 9 so the check sees it overwritten with 0.
      uint32_t n = 9;
      EXPECT_EQ(S_OK, d->GetTypeInfoCount(&n));
      EXPECT_EQ(0u, n);
      d->Release();
    }
    obj->Release();
    EXPECT_EQ(S_OK, extModule().canUnloadNow());
  }

  // A locked factory keeps the module loaded.
  IClassFactory* factory = nullptr;
  ASSERT_EQ(S_OK, extModule().getClassObject(ovext::CLSID_error_icon, IID_IClassFactory,
                                             reinterpret_cast<void**>(&factory)));
  // The lock alone keeps the module loaded. After unlocking, canUnloadNow is S_OK even though the
  // factory pointer is still held.
  factory->LockServer(true);
  EXPECT_EQ(S_FALSE, extModule().canUnloadNow());
  factory->LockServer(false);
  EXPECT_EQ(S_OK, extModule().canUnloadNow());
  factory->Release();
}

TEST_F(ModuleTest, AggregatedObjectsPassTheirReferencesToTheOuterObject) {
  for (const GUID* clsid : {&ovext::CLSID_changed_icon, &ovext::CLSID_HalvernContextMenuExt}) {
    Outer outer;
    HRESULT hr = S_OK;
    // An aggregated object can only be asked for IUnknown; any other interface fails with a null
    // result.
    EXPECT_EQ(nullptr, createExtObject<IUnknown>(*clsid, IID_IDispatch, &outer, &hr));
    EXPECT_EQ(CLASS_E_NOAGGREGATION, hr);

    auto* inner = createExtObject<IUnknown>(*clsid, IID_IUnknown, &outer, &hr);
    ASSERT_EQ(S_OK, hr);
    const GUID& iid = *clsid == ovext::CLSID_changed_icon ? IID_IShellIconOverlayIdentifier : IID_IContextMenu;
    IUnknown* part = nullptr;
    ASSERT_EQ(S_OK, inner->QueryInterface(iid, reinterpret_cast<void**>(&part)));
    // The inner object passes the interface's AddRef to the outer one, so refs goes from 1 to 2,
    // and Release brings it back to 1. The inner reference alone still keeps the module loaded
    // until it is released.
    EXPECT_EQ(2, outer.refs);
    part->Release();
    EXPECT_EQ(1, outer.refs);
    EXPECT_EQ(S_FALSE, extModule().canUnloadNow());
    inner->Release();
    EXPECT_EQ(S_OK, extModule().canUnloadNow());
  }
}

}  // namespace
