// The C face of the shell core for the file-manager modules.
#include "explorer_ext/host/orva_shell_core.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "explorer_ext/host/shell_core.h"
#include "platform/text.h"

// The core lives until it is freed and its last menu has gone, so that no
// menu outlives the modules its handlers come from.
struct OrvaShellCore {
  // Starts at 1 for the creator; each live menu adds one.
  std::atomic<int> refs{1};
  ovhost::ShellCore core;
};

namespace {
void releaseCore(OrvaShellCore* core) {
  // The core is deleted once the creator has freed it and every menu is gone, in either order.
  if (core && --core->refs == 0) delete core;
}
}  // namespace

struct OrvaShellMenu {
  std::atomic<int> refs{1};
  OrvaShellCore* owner = nullptr;
  std::unique_ptr<ovhost::ContextMenu> menu;
  // These own the strings whose c_str pointers entries hands out.
  std::vector<std::string> texts;
  std::vector<std::string> helps;
  std::vector<OrvaShellMenuEntry> entries;
};

namespace {

// Depth-first, with each entry followed by its submenu, so a parent always precedes its children:
// [A{B, C}, D] gives A(-1), B(0), C(0), D(-1).
void flatten(OrvaShellMenu* m, const std::vector<ovhost::MenuEntry>& entries, int parent,
             std::vector<std::pair<const ovhost::MenuEntry*, int>>& out) {
  for (const ovhost::MenuEntry& e : entries) {
    out.push_back({&e, parent});
    const int self = static_cast<int>(out.size()) - 1;
    flatten(m, e.submenu, self, out);
  }
}

class CallbackWindow final : public platform::com::ShellWindow {
 public:
  CallbackWindow(OrvaMessageBoxFn show, void* data) : show_(show), data_(data) {}
  int messageBox(const char16_t* text, const char16_t* title, uint32_t) override {
    if (show_) show_(platform::utf16ToUtf8(text).c_str(), platform::utf16ToUtf8(title).c_str(), data_);
    return 1;  // OK
  }

 private:
  OrvaMessageBoxFn show_;
  void* data_;
};

}  // namespace

extern "C" {

OrvaShellCore* orva_shell_core_new(void) { return new OrvaShellCore(); }

void orva_shell_core_free(OrvaShellCore* core) { releaseCore(core); }

int orva_shell_core_emblem(OrvaShellCore* core, const char* path, char* name, size_t size) {
  if (!core || !path || !name || size == 0) return 0;
  ovhost::Overlay overlay;
  if (!core->core.overlayFor(path, overlay)) return 0;
  const std::string emblem = ovhost::emblemName(overlay);
  // Fails when the name and its terminator would not fit in size bytes.
  if (emblem.empty() || emblem.size() >= size) return 0;
  std::memcpy(name, emblem.c_str(), emblem.size() + 1);
  return 1;
}

OrvaShellMenu* orva_shell_core_menu(OrvaShellCore* core, const char* const* paths, size_t count, int background) {
  if (!core || !paths || count == 0) return nullptr;
  std::vector<std::string> selection(paths, paths + count);
  std::unique_ptr<ovhost::ContextMenu> menu = core->core.contextMenu(selection, background != 0);
  if (!menu) return nullptr;
  auto* m = new OrvaShellMenu();
  m->menu = std::move(menu);
  m->owner = core;
  // The menu holds the core so its handlers' modules stay loaded until the menu goes.
  ++core->refs;
  // Kept as a local because flat points into this vector.
  const std::vector<ovhost::MenuEntry> tree = m->menu->entries();
  std::vector<std::pair<const ovhost::MenuEntry*, int>> flat;
  flatten(m, tree, -1, flat);
  m->texts.reserve(flat.size());
  m->helps.reserve(flat.size());
  for (const auto& f : flat) {
    m->texts.push_back(f.first->text);
    m->helps.push_back(f.first->separator ? std::string() : m->menu->helpText(f.first->id));
  }
  // Built only after texts and helps stop growing, so the c_str pointers stay valid.
  for (size_t i = 0; i < flat.size(); ++i) {
    const ovhost::MenuEntry& e = *flat[i].first;
    m->entries.push_back({e.separator ? 1 : 0, e.id, m->texts[i].c_str(), m->helps[i].c_str(), flat[i].second,
                          e.submenu.empty() ? 0 : 1});
  }
  return m;
}

OrvaShellMenu* orva_shell_menu_ref(OrvaShellMenu* menu) {
  if (menu) ++menu->refs;
  return menu;
}

void orva_shell_menu_unref(OrvaShellMenu* menu) {
  if (!menu || --menu->refs != 0) return;
  OrvaShellCore* owner = menu->owner;
  // The menu is deleted before the core is released, so its handlers are released while their
  // modules are still loaded.
  delete menu;
  releaseCore(owner);
}

size_t orva_shell_menu_entries(const OrvaShellMenu* menu, const OrvaShellMenuEntry** entries) {
  if (!menu) {
    if (entries) *entries = nullptr;
    return 0;
  }
  if (entries) *entries = menu->entries.data();
  return menu->entries.size();
}

int orva_shell_menu_invoke(OrvaShellMenu* menu, unsigned id, OrvaMessageBoxFn show, void* data) {
  if (!menu) return platform::com::E_INVALIDARG;
  CallbackWindow window(show, data);
  // The handler's HRESULT is passed back as an int.
  return menu->menu->invoke(id, &window);
}

}  // extern "C"
