// The notifying file operations with the handler's hooks as their callbacks.
#include "synccore/hooked_file_ops.h"

#include "shared/file_folder_util.h"
#include "synccore/file_op_hooks.h"

// Hands the path and context to the shared recycle operation, with the before-change hook and the
// after-delete hook as its callbacks.
bool recycleLocalFile(const std::wstring& path, intptr_t context) {
  return FileFolderUtil::recycleFile(path, context, onBeforeLocalChangeCallback, onAfterDeleteCallback);
}

// Uses the same hook pair as recycleLocalFile, around the shared directory deletion.
bool removeEmptyLocalDir(const std::wstring& path, intptr_t context) {
  return FileFolderUtil::deleteDirectory(path, false, context, onBeforeLocalChangeCallback, onAfterDeleteCallback);
}

// Creation reports to the after-create-directory hook instead of the after-delete one.
bool createLocalDirs(const std::wstring& path, intptr_t context) {
  return FileFolderUtil::createDirectories(path, context, onBeforeLocalChangeCallback, onAfterCreateDirCallback);
}
