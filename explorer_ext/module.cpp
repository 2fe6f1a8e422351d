// The module COvExplorerExtModule: its exports, object table and class factories.
#include <dlfcn.h>

#include <atomic>
#include <string>

#include "explorer_ext/com_object.h"
#include "explorer_ext/context_menu_ext.h"
#include "explorer_ext/guids.h"
#include "explorer_ext/module_file.h"
#include "explorer_ext/overlay_icons.h"
#include "explorer_ext/registration.h"

// Default visibility keeps the exports findable by name when the module is built with hidden
// symbols.
#define OVEXT_EXPORT extern "C" __attribute__((visibility("default")))

namespace ovext {

namespace {

// Set and cleared by DllMain and read through moduleInstance().
std::atomic<void*> g_instance{nullptr};

using Creator = HRESULT (*)(IUnknown* outer, const GUID& iid, void** out);

// A class factory for one class of the object table. Factories live as long
// as the module; only LockServer counts against unloading.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(Creator create) : create_(create) {}
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The factories are statics in the object table and are never freed, so the reference counts are
  // fixed values and do nothing.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** out) override { return create_(outer, iid, out); }
  // Changes the same counter that DllCanUnloadNow tests, so a locked server keeps the module
  // loaded.
  HRESULT LockServer(bool lock) override {
    if (lock) {
      ++moduleLockCount();
    } else {
      --moduleLockCount();
    }
    return S_OK;
  }

 private:
  Creator create_;
};

struct ObjectEntry {
  const GUID& clsid;
  ClassFactory factory;
};

// The object table, in its order.
ObjectEntry* objectTable(size_t& count) {
  // The function-local static is built once, on first call, and its factories live until the
  // module unloads.
  static ObjectEntry table[] = {
      {CLSID_changed_icon, ClassFactory(&ComObject<Cchanged_icon>::create)},
      {CLSID_conflict_icon, ClassFactory(&ComObject<Cconflict_icon>::create)},
      {CLSID_HalvernContextMenuExt, ClassFactory(&ComObject<CHalvernContextMenuExt>::create)},
      {CLSID_error_icon, ClassFactory(&ComObject<Cerror_icon>::create)},
      {CLSID_halvern_icon, ClassFactory(&ComObject<Chalvern_icon>::create)},
  };
  // The element count is derived from the array, so adding a row needs no other change here.
  count = sizeof table / sizeof table[0];
  return table;
}

// Matches "user" exactly, folding only ASCII capitals: "USER" gives true, "users" fails at index
// 4, and "use" ends with i == 3 and gives false.
bool isUserSwitch(const char16_t* text) {
  static const char16_t user[] = u"user";
  size_t i = 0;
  for (; text[i] != 0; ++i) {
    // This check comes before the compare, so user[i] is never read past its four letters.
    if (i >= 4) return false;
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != user[i]) return false;
  }
  return i == 4;
}

}  // namespace

std::atomic<long>& moduleLockCount() {
  static std::atomic<long> count{0};
  return count;
}

void setModuleInstance(void* instance) { g_instance = instance; }
void* moduleInstance() { return g_instance; }

std::string moduleFilePath() {
  Dl_info info;
  // dladdr on a function inside this module gives the file of the shared object, not of the host
  // executable; the result is empty when the lookup fails.
  if (dladdr(reinterpret_cast<void*>(&moduleFilePath), &info) && info.dli_fname) return info.dli_fname;
  return std::string();
}

}  // namespace ovext

using namespace ovext;

OVEXT_EXPORT bool DllMain(void* instance, uint32_t reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) setModuleInstance(instance);
  if (reason == DLL_PROCESS_DETACH) setModuleInstance(nullptr);
  return true;
}

// S_OK only while moduleLockCount is zero; otherwise S_FALSE asks the host to keep the module.
OVEXT_EXPORT HRESULT DllCanUnloadNow() { return moduleLockCount() == 0 ? S_OK : S_FALSE; }

OVEXT_EXPORT HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** out) {
  // The out pointer is cleared first, so an unknown class leaves it null.
  if (!out) return E_POINTER;
  *out = nullptr;
  size_t count = 0;
  ObjectEntry* table = objectTable(count);
  for (size_t i = 0; i < count; ++i) {
    // A known class can still fail here if the iid is neither IUnknown nor IClassFactory.
    if (table[i].clsid == clsid) return table[i].factory.QueryInterface(iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

OVEXT_EXPORT HRESULT DllRegisterServer() { return registerServer(); }

OVEXT_EXPORT HRESULT DllUnregisterServer() { return unregisterServer(); }

OVEXT_EXPORT HRESULT DllInstall(bool install, const char16_t* commandLine) {
  // The per-user flag is set before either branch, so it also moves the unregister path to the
  // current user's classes.
  if (commandLine && isUserSwitch(commandLine)) setPerUserRegistration(true);
  if (install) {
    const HRESULT hr = registerServer();
    // A failed install undoes any keys written so far, but the registration error is still the one
    // returned.
    if (!succeeded(hr)) unregisterServer();
    return hr;
  }
  return unregisterServer();
}
