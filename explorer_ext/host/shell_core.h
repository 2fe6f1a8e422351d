#pragma once
// The host side of the extension ABI: what the system's file manager does
// with shell extensions, played from the registry. It finds the overlay
// identifiers listed under ShellIconOverlayIdentifiers (name order) and the
// context-menu handlers registered for files and folder backgrounds, loads
// their modules by the InprocServer32 path of their class, and asks them.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/dynamic_library.h"

namespace ovhost {

using namespace platform::com;

// One loaded module: attached with DllMain after loading, detached before unloading.
class LoadedModule {
 public:
  ~LoadedModule();
  bool load(const std::string& path);
  const std::string& path() const { return lib_.path(); }
  HRESULT getClassObject(const GUID& clsid, const GUID& iid, void** out) const;
  HRESULT canUnloadNow() const;
  HRESULT registerServer() const;
  HRESULT unregisterServer() const;
  HRESULT install(bool install, const char16_t* commandLine) const;

 private:
  platform::DynamicLibrary lib_;
  DllMainFn main_ = nullptr;
  DllGetClassObjectFn getClassObject_ = nullptr;
  DllCanUnloadNowFn canUnloadNow_ = nullptr;
  DllRegisterServerFn register_ = nullptr;
  DllUnregisterServerFn unregister_ = nullptr;
  DllInstallFn install_ = nullptr;
};

// A menu entry as the host shows it.
struct MenuEntry {
  bool separator = false;
  uint32_t id = 0;
  std::string text;  // UTF-8
  bool hasBitmap = false;
  std::vector<MenuEntry> submenu;
};

// The menu built for one selection; it keeps its handlers until it goes.
class ContextMenu {
 public:
  ContextMenu() = default;
  ~ContextMenu();
  ContextMenu(const ContextMenu&) = delete;
  ContextMenu& operator=(const ContextMenu&) = delete;

  std::vector<MenuEntry> entries() const;
  // Runs the command with the host's window; E_INVALIDARG for an unknown id.
  HRESULT invoke(uint32_t id, ShellWindow* window);
  // The handler's wide help text for a command id (empty when none).
  std::string helpText(uint32_t id);

 private:
  friend class ShellCore;
  struct HostMenu;
  struct Handler {
    IContextMenu* menu;
    uint32_t firstId;
    uint32_t count;
  };
  std::vector<std::unique_ptr<HostMenu>> menus_;  // [0] is the top menu
  std::vector<Handler> handlers_;
  HostMenu* top();
  const Handler* handlerFor(uint32_t id) const;
};

struct Overlay {
  std::wstring name;         // the ShellIconOverlayIdentifiers subkey
  std::string iconFile;      // UTF-8
  int32_t iconIndex = 0;
  int32_t priority = 0;
};

class ShellCore {
 public:
  ShellCore() = default;
  ~ShellCore();
  ShellCore(const ShellCore&) = delete;
  ShellCore& operator=(const ShellCore&) = delete;

  // The first listed identifier (name order) that claims the path.
  bool overlayFor(const std::string& path, Overlay& out);
  // The menu for selected files (paths) or, with `background`, for the
  // background of the folder paths[0]; null when no handler adds entries.
  std::unique_ptr<ContextMenu> contextMenu(const std::vector<std::string>& paths, bool background);
  // Creates an object of a registered class.
  HRESULT createObject(const GUID& clsid, const GUID& iid, void** out);
  // Forgets the identifiers and releases them, so that the next question
  // reads the registry again; modules that can be unloaded are unloaded.
  void reset();

  // The module file registered for a class (per-user classes first).
  static std::string classModulePath(const GUID& clsid);

 private:
  struct Identifier {
    std::wstring name;
    IShellIconOverlayIdentifier* object;
  };
  LoadedModule* moduleFor(const std::string& path);
  void loadIdentifiers();

  std::recursive_mutex lock_;
  bool identifiersLoaded_ = false;
  std::vector<Identifier> identifiers_;
  std::vector<std::unique_ptr<LoadedModule>> modules_;
};

// The emblem an overlay's icon stands for, as installed with the
// file-manager modules; empty when it has none.
std::string emblemName(const Overlay& overlay);

// The keys the system itself keeps for shell extensions (approval list and
// overlay identifier list), made when missing, as a fresh system has them.
void ensureSystemShellKeys();

}  // namespace ovhost
