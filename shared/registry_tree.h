#pragma once
// Deletion of a registry key tree, shared by the client (removing the My
// Computer folder) and the clean-up tool that the uninstaller runs.
#include <string>

#include "platform/registry.h"

// True when the machine's native processor architecture is x86-64 (AMD64).
bool IsNative64BitSystem();
// The registry view the product's keys live in: the 64-bit view on a 64-bit
// machine, the 32-bit view otherwise.
platform::registry::View ProductRegistryView();

// Removes every subkey below root\path, depth first, and leaves the key
// itself with its values (the caller deletes it). Returns 1 when the key was
// opened, 0 when it was not; in that case "can't open the regedit" goes to
// standard output. A path with no non-empty part names the root itself and is
// refused the same way.
int DeleteRegistryTree(platform::registry::Root root, const std::wstring& path,
                       platform::registry::View view = ProductRegistryView());

// The same with the opposite result: 0 done, 1 the key did not open.
int DeleteRegistryTreeEx(platform::registry::Root root, const std::wstring& path,
                         platform::registry::View view = ProductRegistryView());
