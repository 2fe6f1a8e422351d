/*
 * Plays the file manager's host role for in-process shell extensions listed in the registry.
 * ShellCore finds a class's module from its InprocServer32 default value, loads each module once
 * as a LoadedModule, and creates objects through the module's class factory. overlayFor asks the
 * registered overlay identifiers in turn and reports the first that claims the path. contextMenu
 * initialises each registered handler with the selection, lets it fill a HostMenu, and gives it a
 * contiguous id range. ShellCore entry points take one recursive lock, because createObject is
 * also called from inside the others.
 */
#include "explorer_ext/host/shell_core.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/registry.h"
#include "platform/text.h"

namespace ovhost {

namespace reg = platform::registry;

namespace {

const wchar_t kOverlayKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellIconOverlayIdentifiers";
const wchar_t kApprovedKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
// Ids start at 1, and each handler's range begins where the previous one ended.
constexpr uint32_t kFirstCommandId = 1;
constexpr uint32_t kLastCommandId = 0x7FFF;

std::vector<std::wstring> subkeyNames(const reg::Key& key) {
  std::vector<std::wstring> names;
  std::wstring name;
  // Enumerates by index until subkeyName reports anything but kOk.
  for (uint32_t i = 0; key.subkeyName(i, name) == reg::kOk; ++i) names.push_back(name);
  return names;
}

// A class key's default value, per-user classes first.
bool classDefault(const std::wstring& path, std::wstring& out) {
  // Tries the per-user path under Software\Classes; if it is missing or has no default value, the
  // machine-wide classes root is used.
  reg::Key key;
  if (reg::Key::open(reg::Root::CurrentUser, L"Software\\Classes\\" + path, reg::Access::Read, reg::View::Default,
                     key) == reg::kOk &&
      key.getString(L"", out) == reg::kOk) {
    return true;
  }
  return reg::Key::open(reg::Root::ClassesRoot, path, reg::Access::Read, reg::View::Default, key) == reg::kOk &&
         key.getString(L"", out) == reg::kOk;
}

// The handlers below a ContextMenuHandlers key: subkeys named by a class id,
// or holding it as their default value.
std::vector<GUID> menuHandlers(const std::wstring& keyPath) {
  std::vector<GUID> out;
  // Per-user keys are read first, so a class listed in both keeps its per-user position; the find
  // below drops the repeat.
  for (reg::Root root : {reg::Root::CurrentUser, reg::Root::ClassesRoot}) {
    const std::wstring path = root == reg::Root::CurrentUser ? L"Software\\Classes\\" + keyPath : keyPath;
    reg::Key key;
    if (reg::Key::open(root, path, reg::Access::Read, reg::View::Default, key) != reg::kOk) continue;
    for (const std::wstring& name : subkeyNames(key)) {
      GUID g{};
      std::wstring value;
      reg::Key sub;
      // A subkey counts if its name parses as a class id, or else if its default value does.
      if (!guidFromString(name, g) &&
          !(key.openSub(name, reg::Access::Read, sub) == reg::kOk && sub.getString(L"", value) == reg::kOk &&
            guidFromString(value, g))) {
        continue;
      }
      if (std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
    }
  }
  return out;
}

// The selection as a data object holding a file list.
class FileListData final : public IDataObject {
 public:
  explicit FileListData(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) paths_.push_back(platform::utf8ToUtf16(p));
  }
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = (iid == IID_IUnknown || iid == IID_IDataObject) ? static_cast<IDataObject*>(this) : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  // No count is kept; the object's lifetime is the stack frame of contextMenu.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT GetData(const FormatEtc& format, StgMedium* medium) override {
    if (!medium) return E_POINTER;
    // Only a file list in global memory is offered, and each call builds a new list with no
    // release object.
    if (format.format != kClipboardHdrop || !(format.tymed & TYMED_HGLOBAL)) return E_INVALIDARG;
    medium->tymed = TYMED_HGLOBAL;
    medium->global = makeFileList(paths_.data(), paths_.size());
    medium->forRelease = nullptr;
    return medium->global ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::vector<std::u16string> paths_;
};

}  // namespace

// ---- LoadedModule ----

LoadedModule::~LoadedModule() {
  // DllMain gets the detach notice while the library is still open.
  if (lib_.isOpen() && main_) main_(this, DLL_PROCESS_DETACH, nullptr);
}

bool LoadedModule::load(const std::string& path) {
  if (!lib_.openPath(path)) return false;
  main_ = lib_.function<DllMainFn>("DllMain");
  getClassObject_ = lib_.function<DllGetClassObjectFn>("DllGetClassObject");
  canUnloadNow_ = lib_.function<DllCanUnloadNowFn>("DllCanUnloadNow");
  register_ = lib_.function<DllRegisterServerFn>("DllRegisterServer");
  unregister_ = lib_.function<DllUnregisterServerFn>("DllUnregisterServer");
  install_ = lib_.function<DllInstallFn>("DllInstall");
  // A module without DllGetClassObject, or whose DllMain refuses the attach, is closed and the
  // load fails; main_ is cleared so the destructor sends no detach.
  if (!getClassObject_ || (main_ && !main_(this, DLL_PROCESS_ATTACH, nullptr))) {
    main_ = nullptr;
    lib_.close();
    return false;
  }
  return true;
}

HRESULT LoadedModule::getClassObject(const GUID& clsid, const GUID& iid, void** out) const {
  return getClassObject_ ? getClassObject_(clsid, iid, out) : E_UNEXPECTED;
}
HRESULT LoadedModule::canUnloadNow() const { return canUnloadNow_ ? canUnloadNow_() : S_FALSE; }
HRESULT LoadedModule::registerServer() const { return register_ ? register_() : E_NOTIMPL; }
HRESULT LoadedModule::unregisterServer() const { return unregister_ ? unregister_() : E_NOTIMPL; }
HRESULT LoadedModule::install(bool install, const char16_t* commandLine) const {
  return install_ ? install_(install, commandLine) : E_NOTIMPL;
}

// ---- ContextMenu ----

struct ContextMenu::HostMenu final : ShellMenu {
  // Set by createPopup and top, so insertItem can look up sibling menus in owner->menus_.
  ContextMenu* owner = nullptr;
  struct Item {
    MenuItem::Kind kind;
    uint32_t id;
    std::string text;
    HostMenu* submenu;
    bool bitmap;
  };
  std::vector<Item> items;

  ShellMenu* createPopup() override {
    owner->menus_.push_back(std::make_unique<HostMenu>());
    owner->menus_.back()->owner = owner;
    return owner->menus_.back().get();
  }
  bool insertItem(uint32_t position, const MenuItem& item) override {
    // The submenu pointer is matched against the menus this ContextMenu owns; an unknown pointer
    // gives an item with no submenu.
    HostMenu* sub = nullptr;
    for (auto& m : owner->menus_) {
      if (m.get() == item.submenu) sub = m.get();
    }
    Item it{item.kind, item.id, item.text ? platform::utf16ToUtf8(item.text) : std::string(), sub,
            item.bitmap != nullptr};
    // Positions past the end append, so position 5 on a three-item menu inserts at 3.
    items.insert(items.begin() + std::min<size_t>(position, items.size()), it);
    return true;
  }
  std::vector<MenuEntry> toEntries() const {
    std::vector<MenuEntry> out;
    for (const Item& it : items) {
      MenuEntry e;
      e.separator = it.kind == MenuItem::Separator;
      e.id = it.id;
      e.text = it.text;
      e.hasBitmap = it.bitmap;
      if (it.submenu) e.submenu = it.submenu->toEntries();
      out.push_back(std::move(e));
    }
    return out;
  }
};

ContextMenu::~ContextMenu() {
  // Releases the IContextMenu reference that contextMenu kept for each handler.
  for (Handler& h : handlers_) h.menu->Release();
}

ContextMenu::HostMenu* ContextMenu::top() {
  if (menus_.empty()) {
    menus_.push_back(std::make_unique<HostMenu>());
    menus_.back()->owner = this;
  }
  // The first HostMenu is always the top level; popups follow it in menus_.
  return menus_.front().get();
}

std::vector<MenuEntry> ContextMenu::entries() const {
  return menus_.empty() ? std::vector<MenuEntry>() : menus_.front()->toEntries();
}

const ContextMenu::Handler* ContextMenu::handlerFor(uint32_t id) const {
  for (const Handler& h : handlers_) {
    // Ranges are half-open, so a handler with firstId 5 and count 4 owns ids 5 to 8.
    if (id >= h.firstId && id < h.firstId + h.count) return &h;
  }
  return nullptr;
}

HRESULT ContextMenu::invoke(uint32_t id, ShellWindow* window) {
  const Handler* h = handlerFor(id);
  if (!h) return E_INVALIDARG;
  // The handler sees an offset from its own firstId, so id 7 of that handler arrives as verb 2.
  CMInvokeCommandInfo info{sizeof(CMInvokeCommandInfo), 0, window, verbFromOffset(id - h->firstId)};
  return h->menu->InvokeCommand(&info);
}

std::string ContextMenu::helpText(uint32_t id) {
  const Handler* h = handlerFor(id);
  if (!h) return std::string();
  // Zeroed so the result stays terminated if the handler writes nothing.
  char16_t buffer[260] = {};
  if (!succeeded(h->menu->GetCommandString(id - h->firstId, GCS_HELPTEXTW, nullptr,
                                           reinterpret_cast<char*>(buffer), 260))) {
    return std::string();
  }
  return platform::utf16ToUtf8(buffer);
}

// ---- ShellCore ----

ShellCore::~ShellCore() { reset(); }

std::string ShellCore::classModulePath(const GUID& clsid) {
  std::wstring path;
  if (!classDefault(L"CLSID\\" + guidToString(clsid) + L"\\InprocServer32", path)) return std::string();
  return platform::wideToUtf8(path);
}

LoadedModule* ShellCore::moduleFor(const std::string& path) {
  for (auto& m : modules_) {
    // Modules are shared by path, so several classes in one library load it once.
    if (m->path() == path) return m.get();
  }
  auto module = std::make_unique<LoadedModule>();
  if (!module->load(path)) return nullptr;
  modules_.push_back(std::move(module));
  return modules_.back().get();
}

HRESULT ShellCore::createObject(const GUID& clsid, const GUID& iid, void** out) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!out) return E_POINTER;
  *out = nullptr;
  const std::string path = classModulePath(clsid);
  if (path.empty()) return CLASS_E_CLASSNOTAVAILABLE;
  LoadedModule* module = moduleFor(path);
  if (!module) return CLASS_E_CLASSNOTAVAILABLE;
  IClassFactory* factory = nullptr;
  HRESULT hr = module->getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  // A success code with no factory is turned into E_UNEXPECTED.
  if (!succeeded(hr) || !factory) return succeeded(hr) ? E_UNEXPECTED : hr;
  hr = factory->CreateInstance(nullptr, iid, out);
  // The factory is released whether or not CreateInstance succeeded.
  factory->Release();
  return hr;
}

void ShellCore::loadIdentifiers() {
  if (identifiersLoaded_) return;
  // Set before reading, so a missing key or a failing identifier is not retried until reset.
  identifiersLoaded_ = true;
  reg::Key key;
  if (reg::Key::open(reg::Root::LocalMachine, kOverlayKey, reg::Access::Read, reg::View::Default, key) != reg::kOk) {
    return;
  }
  for (const std::wstring& name : subkeyNames(key)) {
    reg::Key sub;
    std::wstring value;
    GUID clsid{};
    if (key.openSub(name, reg::Access::Read, sub) != reg::kOk || sub.getString(L"", value) != reg::kOk ||
        !guidFromString(value, clsid)) {
      continue;
    }
    IShellIconOverlayIdentifier* id = nullptr;
    // Only identifiers created with exactly S_OK are kept, in subkey order; that order is the one
    // overlayFor tries.
    if (createObject(clsid, IID_IShellIconOverlayIdentifier, reinterpret_cast<void**>(&id)) == S_OK && id) {
      identifiers_.push_back({name, id});
    }
  }
}

bool ShellCore::overlayFor(const std::string& path, Overlay& out) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  loadIdentifiers();
  const std::u16string wide = platform::utf8ToUtf16(path);
  for (const Identifier& id : identifiers_) {
    // The first identifier answering S_OK wins; later ones are not asked.
    if (id.object->IsMemberOf(wide.c_str(), 0) != S_OK) continue;
    char16_t file[1024] = {};
    int32_t index = 0;
    uint32_t flags = 0;
    // out is cleared only on a match, so on false it stays as the caller passed it.
    out = Overlay();
    out.name = id.name;
    if (id.object->GetOverlayInfo(file, 1024, &index, &flags) == S_OK) {
      // The icon file and index are taken only when the flags say they were filled.
      if (flags & ISIOI_ICONFILE) out.iconFile = platform::utf16ToUtf8(file);
      if (flags & ISIOI_ICONINDEX) out.iconIndex = index;
    }
    id.object->GetPriority(&out.priority);
    return true;
  }
  return false;
}

std::unique_ptr<ContextMenu> ShellCore::contextMenu(const std::vector<std::string>& paths, bool background) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (paths.empty()) return nullptr;
  std::wstring keyPath;
  if (background) {
    keyPath = L"Directory\\Background\\ShellEx\\ContextMenuHandlers";
  } else {
    struct stat st;
    // The first path decides the key. A directory uses the Directory handlers; anything else,
    // including a path stat cannot read, uses the all-files handlers.
    const bool folder = stat(paths.front().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    keyPath = folder ? L"Directory\\shellex\\ContextMenuHandlers" : L"*\\shellex\\ContextMenuHandlers";
  }
  auto menu = std::make_unique<ContextMenu>();
  FileListData data(paths);
  const std::u16string folder = platform::utf8ToUtf16(paths.front());
  uint32_t nextId = kFirstCommandId;
  for (const GUID& clsid : menuHandlers(keyPath)) {
    IShellExtInit* init = nullptr;
    if (createObject(clsid, IID_IShellExtInit, reinterpret_cast<void**>(&init)) != S_OK || !init) continue;
    IContextMenu* cm = nullptr;
    // A background passes the folder text and no data; a selection passes the file list and no
    // folder.
    const bool ready = init->Initialize(background ? folder.c_str() : nullptr, background ? nullptr : &data,
                                        nullptr) == S_OK &&
                       init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&cm)) == S_OK;
    // The init reference is released, while cm holds its own from QueryInterface.
    init->Release();
    if (!ready) continue;
    ContextMenu::HostMenu* top = menu->top();
    // Each handler appends at the end of the top menu and numbers its items from nextId.
    const HRESULT hr = cm->QueryContextMenu(top, static_cast<uint32_t>(top->items.size()), nextId, kLastCommandId,
                                            CMF_NORMAL);
    // The low 16 bits of a success code are the ids used. The extension's file menu given nextId 1
    // returns 4, so the next handler starts at 5.
    const uint32_t used = succeeded(hr) ? static_cast<uint32_t>(hr & 0xFFFF) : 0;
    if (used == 0) {
      cm->Release();
      continue;
    }
    menu->handlers_.push_back({cm, nextId, used});
    nextId += used;
  }
  // No menu is returned when no handler added anything.
  if (menu->handlers_.empty()) return nullptr;
  return menu;
}

void ShellCore::reset() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  for (Identifier& id : identifiers_) id.object->Release();
  identifiers_.clear();
  identifiersLoaded_ = false;
  for (auto it = modules_.begin(); it != modules_.end();) {
    // Modules that say they cannot unload stay; the rest are destroyed, which detaches and closes
    // them.
    if ((*it)->canUnloadNow() == S_OK) {
      it = modules_.erase(it);
    } else {
      ++it;
    }
  }
}

std::string emblemName(const Overlay& overlay) {
  static const char* const names[] = {"orva-changed", "orva-conflict", "orva-error", "orva-spare", "orva-synced"};
  const std::string& f = overlay.iconFile;
  const std::string module = "libOvExplorerExt.so";
  // Only icons from a file whose name ends in libOvExplorerExt.so count. Index 2 there gives
  // orva-error, while index 5 or another file gives an empty name.
  const bool ours = f.size() >= module.size() && f.compare(f.size() - module.size(), module.size(), module) == 0;
  if (!ours || overlay.iconIndex < 0 || overlay.iconIndex > 4) return std::string();
  return names[overlay.iconIndex];
}

void ensureSystemShellKeys() {
  for (const wchar_t* path : {kOverlayKey, kApprovedKey}) {
    reg::Key key;
    // Creates both machine-wide keys so a module can write beneath them while registering.
    reg::Key::create(reg::Root::LocalMachine, path, reg::View::Default, key);
  }
}

}  // namespace ovhost
