/*
 * Reads a flag, a key path and a root name from the command line and, only for the flag -u or /u,
 * a path with at least one non-separator character and the root HKLM or HKCR (any letter case),
 * deletes that key tree through DeleteKeyPath. DeleteKeyPath turns "/" into "\", deletes
 * everything below the key, then removes the key itself by opening its parent. Any other input
 * leaves the registry untouched, and every path through RunOrvantaCleanup returns 0.
 */
#include "cleanup/orvanta_cleanup.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "shared/registry_tree.h"

namespace reg = platform::registry;

namespace {

// Upper-cases only ASCII letters of `a`, so `b` must already be upper case: "hklm" and "HkLm"
// match "HKLM", while "hklm1" fails on length alone.
bool equalsCaseBlind(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'a' && a[i] <= 'z') ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// False for an empty path and for separators only: "" and "\\//" give false, "\\Foo" gives true.
bool hasNonEmptyPart(const std::wstring& path) {
  return std::any_of(path.begin(), path.end(), [](wchar_t c) { return c != L'\\' && c != L'/'; });
}

}  // namespace

// The copy of `path` is normalized in place, so the caller's string is not changed.
void DeleteKeyPath(reg::Root root, std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  const reg::View view = ProductRegistryView();
  DeleteRegistryTree(root, path, view);
  // For "Software/Foo/Bar", now "Software\Foo\Bar", the parent is "Software\Foo" and the leaf
  // "Bar"; for "Foo" with no separator, the parent is "Foo" and the leaf is empty.
  const size_t sep = path.rfind(L'\\');
  const std::wstring parent = sep == std::wstring::npos ? path : path.substr(0, sep);
  const std::wstring leaf = sep == std::wstring::npos ? std::wstring() : path.substr(sep + 1);
  reg::Key parentKey;
  // If the parent cannot be opened for writing, for example because it no longer exists, nothing
  // more is removed.
  if (reg::Key::open(root, parent, reg::Access::Write, view, parentKey) != reg::kOk) return;
  // An empty leaf names the opened key itself.
  reg::Key::remove(root, leaf.empty() ? parent : parent + L"\\" + leaf, view);
  parentKey.close();
}

int RunOrvantaCleanup(int argc, char** argv) {
  if (argc < 4) return 0;
  const std::string flag = argv[1];
  const std::string keyPath = argv[2];
  const std::string rootName = argv[3];
  // Only "-u" and "/u" pass; "-U", "u" and "-ux" all end the run without touching the registry.
  if (flag.size() != 2 || (flag[0] != '-' && flag[0] != '/') || flag[1] != 'u') return 0;
  if (keyPath.empty() || rootName.empty()) return 0;
  const std::wstring path = platform::utf8ToWide(keyPath);
  // A path of separators only would name the root itself.
  if (!hasNonEmptyPart(path)) return 0;
  // Any other root name falls through both branches and the tool still exits 0.
  if (equalsCaseBlind(rootName, "HKLM")) {
    DeleteKeyPath(reg::Root::LocalMachine, path);
  } else if (equalsCaseBlind(rootName, "HKCR")) {
    DeleteKeyPath(reg::Root::ClassesRoot, path);
  }
  return 0;
}
