#pragma once
// Files and folders that belong to the user alone: the settings, the store
// with its WAL, the logs, the cookie file and the download cache. Folders
// are 0700 and files 0600. Work files are made with O_CREAT | O_EXCL |
// O_NOFOLLOW; an existing one is used again only when it is a regular file
// of this user with a single name, so a name that another user planted (a
// link, a hard link, a pipe) is never written through.
#include <cstdio>
#include <string>

namespace platform {

// Why `path` may not hold this user's private files, as a sentence for the
// log; empty when it may (also when nothing exists there yet). A link, a
// folder of another user and a folder that others may write to are refused.
std::string privateFolderProblem(const std::string& path);
// Makes `path` a folder that only this user may enter: missing levels are
// made 0700, an existing folder of this user loses its group and other bits.
// False when privateFolderProblem refuses it (errno ELOOP, EPERM, EACCES or
// ENOTDIR), or it cannot be made; a refused folder is left as it is.
bool makePrivateFolder(const std::string& path);

// Opens a private file for reading and writing as `mode` says: "r" (must
// exist), "w" (made or emptied), "a" (made or appended), each with "+" and
// "b" as fopen reads them. A new file is made 0600 with O_CREAT | O_EXCL |
// O_NOFOLLOW; an existing one is emptied only after the checks above, and
// left 0600. Nullptr with errno (ELOOP, EPERM, EMLINK, EINVAL for a file
// that is not regular) otherwise.
FILE* openPrivateStream(const std::string& path, const char* mode);
// The same as a descriptor; `created` tells whether the file is new.
int openPrivateFile(const std::string& path, const char* mode, bool* created = nullptr);
// Takes the group and other bits off an existing regular file of this user
// (no link followed); true when the file is private afterwards or absent.
bool keepFilePrivate(const std::string& path);

}  // namespace platform
