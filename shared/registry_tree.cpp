/*
 * Removes the subkeys below a registry key, depth first, in the 64-bit or 32-bit registry view
 * chosen from the machine architecture that uname reports. DeleteRegistryTree opens the key for
 * writing and walks its subkeys from the last index down. It recurses into any child that has
 * subkeys of its own, then removes that child. DeleteRegistryTreeEx only inverts its result.
 */
#include "shared/registry_tree.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>

using platform::registry::Access;
using platform::registry::Key;
using platform::registry::kOk;
using platform::registry::Root;
using platform::registry::View;

namespace {

// An empty path or one made only of backslashes gives false, so the root itself is never opened
// for deletion.
bool hasNonEmptyPart(const std::wstring& path) {
  for (wchar_t c : path) {
    if (c != L'\\') return true;
  }
  return false;
}

void reportNotOpened() {
  std::fputs("can't open the regedit", stdout);
  std::fflush(stdout);
}

}  // namespace

bool IsNative64BitSystem() {
  struct utsname u;
  // A failed uname counts as not 64-bit, so the 32-bit view is chosen.
  if (uname(&u) != 0) return false;
  return std::strcmp(u.machine, "x86_64") == 0;
}

View ProductRegistryView() { return IsNative64BitSystem() ? View::Bits64 : View::Bits32; }

int DeleteRegistryTree(Root root, const std::wstring& path, View view) {
  Key key;
  if (!hasNonEmptyPart(path) || Key::open(root, path, Access::Write, view, key) != kOk) {
    reportNotOpened();
    return 0;
  }
  uint32_t subkeys = 0;
  uint32_t values = 0;
  if (key.counts(subkeys, values) == kOk) {
    // From the last index down, so that deleting a child leaves the indexes
    // still to visit where they were.
    for (uint32_t i = subkeys; i-- > 0;) {
      std::wstring name;
      if (key.subkeyName(i, name) != kOk) continue;
      const std::wstring childPath = path + L"\\" + name;
      Key child;
      if (Key::open(root, childPath, Access::Write, view, child) == kOk) {
        uint32_t childSubkeys = 0;
        uint32_t childValues = 0;
        if (child.counts(childSubkeys, childValues) == kOk && childSubkeys > 0) {
          // The recursion's result is ignored; a child without subkeys needs no recursion and is
          // removed directly below.
          DeleteRegistryTree(root, childPath, view);
        }
        child.close();
      }
      // Runs even when the child did not open or could not be counted, and its result is ignored,
      // so the call still returns 1.
      Key::remove(root, childPath, view);
    }
  }
  key.close();
  return 1;
}

int DeleteRegistryTreeEx(Root root, const std::wstring& path, View view) {
  return DeleteRegistryTree(root, path, view) == 1 ? 0 : 1;
}
