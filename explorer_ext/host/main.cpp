// orva-shell-host: plays the file manager's part for the extension module,
// from the registry, on the command line.
//   orva-shell-host register MODULE [user]     register (per user with "user")
//   orva-shell-host unregister MODULE [user]   unregister
//   orva-shell-host overlay PATH...            the overlay of each path
//   orva-shell-host menu [--background] [--invoke ID] PATH...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "explorer_ext/host/shell_core.h"
#include "platform/text.h"

using namespace ovhost;

namespace {

// Exit status 2 marks a usage error; 1 marks a failed operation.
int usage() {
  std::fprintf(stderr,
               "usage: orva-shell-host register|unregister MODULE [user]\n"
               "       orva-shell-host overlay PATH...\n"
               "       orva-shell-host menu [--background] [--invoke ID] PATH...\n");
  return 2;
}

class ConsoleWindow final : public ShellWindow {
 public:
  // Prints title and text to standard output and returns 1 as the box's result.
  int messageBox(const char16_t* text, const char16_t* title, uint32_t) override {
    std::printf("[%s]\n%s\n", platform::utf16ToUtf8(title).c_str(), platform::utf16ToUtf8(text).c_str());
    return 1;
  }
};

// Indents two spaces per level, separates id and text with a tab, and prints separators as a
// dashed line before recursing into submenus.
void printMenu(const std::vector<MenuEntry>& entries, int depth) {
  for (const MenuEntry& e : entries) {
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    if (e.separator) {
      std::printf("%s----\n", indent.c_str());
    } else {
      std::printf("%s%u\t%s%s\n", indent.c_str(), e.id, e.text.c_str(), e.hasBitmap ? "\t[bitmap]" : "");
    }
    printMenu(e.submenu, depth + 1);
  }
}

int registration(bool install, int argc, char** argv) {
  if (argc < 3) return usage();
  // Any fourth argument other than "user" is ignored, and machine-wide registration is used.
  const bool perUser = argc > 3 && std::strcmp(argv[3], "user") == 0;
  // Creates the overlay and approved-extension keys before the module's register entry runs.
  if (install) ensureSystemShellKeys();
  LoadedModule module;
  if (!module.load(argv[2])) {
    std::fprintf(stderr, "cannot load %s\n", argv[2]);
    return 1;
  }
  // Per-user runs the module's install entry with "user" as its command line; otherwise its
  // register or unregister entry runs.
  const HRESULT hr = perUser ? module.install(install, u"user")
                             : (install ? module.registerServer() : module.unregisterServer());
  std::printf("%s: 0x%08X\n", install ? "register" : "unregister", static_cast<uint32_t>(hr));
  return succeeded(hr) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  if (cmd == "register" || cmd == "unregister") return registration(cmd == "register", argc, argv);

  ShellCore core;
  if (cmd == "overlay") {
    for (int i = 2; i < argc; ++i) {
      Overlay o;
      if (core.overlayFor(argv[i], o)) {
        std::printf("%s\t%s\t%s\t%d\n", argv[i], platform::wideToUtf8(o.name).c_str(), emblemName(o).c_str(),
                    o.iconIndex);
      } else {
        std::printf("%s\t-\n", argv[i]);
      }
    }
    return 0;
  }
  if (cmd == "menu") {
    bool background = false;
    long invoke = -1;
    std::vector<std::string> paths;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--background") == 0) {
        background = true;
      } else if (std::strcmp(argv[i], "--invoke") == 0 && i + 1 < argc) {
        // A final "--invoke" with nothing after it is taken as a path; a non-numeric id parses as
        // 0.
        invoke = std::strtol(argv[++i], nullptr, 10);
      } else {
        paths.push_back(argv[i]);
      }
    }
    if (paths.empty()) return usage();
    // The entries are always listed; with --invoke, the chosen id is then run with console output.
    std::unique_ptr<ContextMenu> menu = core.contextMenu(paths, background);
    if (!menu) {
      std::printf("(no entries)\n");
      return 0;
    }
    printMenu(menu->entries(), 0);
    int rc = 0;
    if (invoke >= 0) {
      ConsoleWindow window;
      rc = succeeded(menu->invoke(static_cast<uint32_t>(invoke), &window)) ? 0 : 1;
    }
    // The menu releases its handlers before core is destroyed, which may unload their modules.
    menu.reset();
    return rc;
  }
  return usage();
}
