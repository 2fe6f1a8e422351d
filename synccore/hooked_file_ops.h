#pragma once
// The engine's own local deletions and folder creations: the notifying file
// operations bound to the handler's hooks (synccore/file_op_hooks.h). The
// context value is handed to the hooks; 0 runs the operation without them.
// Limits, checks, texts and results are those of the shared operations.
#include <cstdint>
#include <string>

// Sends a file (never a folder) to the Trash; a path beyond the file
// system's limits (4096 bytes, 255 a name) is refused without a hook call.
bool recycleLocalFile(const std::wstring& path, intptr_t context);
// Removes an empty folder (never a tree); true when it was removed.
bool removeEmptyLocalDir(const std::wstring& path, intptr_t context);
// Creates every missing level of a folder; true when it exists at the end.
bool createLocalDirs(const std::wstring& path, intptr_t context);
