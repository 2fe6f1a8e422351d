/*
 * Flattens the registry into a sorted set of text lines, one per key below a root and one per
 * value, so that two snapshots taken around an operation can be compared with added(). snapshotKey
 * walks a key depth-first, and registrySnapshot starts it from the empty path of each of the three
 * roots.
 */
#pragma once
// Every key and value of the registry as a set of lines, to compare the
// registry before and after an operation.
#include <set>
#include <string>

#include "platform/registry.h"
#include "platform/text.h"

namespace orvatest {

inline void snapshotKey(platform::registry::Root root, const std::wstring& path, const std::string& rootName,
                        std::set<std::string>& out) {
  namespace reg = platform::registry;
  reg::Key key;
  // A key that cannot be opened for reading adds nothing, and its subkeys are not visited.
  if (reg::Key::open(root, path, reg::Access::Read, reg::View::Default, key) != reg::kOk) return;
  const std::string name = rootName + (path.empty() ? "" : "\\" + platform::wideToUtf8(path));
  // The root itself, reached with an empty path, gets no line of its own; its values and subkeys
  // still do.
  if (!path.empty()) out.insert(name);
  std::wstring item;
  reg::ValueType type;
  for (uint32_t i = 0; key.valueName(i, item, &type) == reg::kOk; ++i) {
    reg::Value v;
    key.query(item, v);
    // Dword values print as decimal and every other type as its text, so value Ver=3 under HKCU\A
    // becomes the line HKCU\A [Ver]=3.
    out.insert(name + " [" + platform::wideToUtf8(item) + "]=" +
               (v.type == reg::ValueType::Dword ? std::to_string(v.dword) : platform::wideToUtf8(v.text)));
  }
  for (uint32_t i = 0; key.subkeyName(i, item) == reg::kOk; ++i) {
    snapshotKey(root, path.empty() ? item : path + L"\\" + item, rootName, out);
  }
}

inline std::set<std::string> registrySnapshot() {
  std::set<std::string> out;
  snapshotKey(platform::registry::Root::LocalMachine, L"", "HKLM", out);
  snapshotKey(platform::registry::Root::CurrentUser, L"", "HKCU", out);
  snapshotKey(platform::registry::Root::ClassesRoot, L"", "HKCR", out);
  return out;
}

// The lines of `after` that `before` lacks.
inline std::set<std::string> added(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::set<std::string> out;
  for (const std::string& s : after) {
    // Only additions are reported; a line that is present before but gone after does not show up.
    if (!before.count(s)) out.insert(s);
  }
  return out;
}

}  // namespace orvatest
