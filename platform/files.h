#pragma once
// Files and folders on UTF-8 paths: attributes in the Windows bit layout,
// the "in use" test, the trash, replacing and non-replacing renames
// (also across file systems), directory listing and link-safe removal.
// Functions that fail leave errno set for the caller to report.
//
// Below a sync folder named with confineBelow (beneath.h) every function
// here works without passing a symbolic link: a path with a link among its
// folders fails with ELOOP, and a link at the path itself is taken as the
// link (never what it points to: no directory bit, no size, not opened).
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Attribute bits, laid out as the Windows ones so that stored values and
// tests of bits keep their meaning.
constexpr uint32_t kAttrReadOnly = 0x1;
constexpr uint32_t kAttrHidden = 0x2;
constexpr uint32_t kAttrSystem = 0x4;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;
constexpr uint32_t kAttrReparsePoint = 0x400;  // a symbolic link
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// The extended attribute that keeps the hidden and system bits the program sets.
extern const char* const kAttributesXattr;  // "user.orva.attributes"

// Attributes of the path itself (a link is not followed for its existence):
// directory for a folder or a link to one (a link also has kAttrReparsePoint),
// hidden when the name starts with '.' or the stored bits say so, system from
// the stored bits, read-only when the owner may not write. kAttrNormal when no
// other bit applies; kInvalidAttributes when nothing exists at the path.
uint32_t fileAttributes(const std::string& path);
// Sets read-only (through the owner's write permission) and the stored hidden
// and system bits. A file system without extended attributes keeps only the
// read-only bit; false only when the path is missing or the mode cannot be set.
bool setFileAttributes(const std::string& path, uint32_t attributes);

bool isSymlink(const std::string& path);
// lstat(2) of the entry itself.
bool entryStat(const std::string& path, struct stat& st);
// Size in bytes (a link's target), -1 when it cannot be read.
int64_t fileSize(const std::string& path);
// Last-write time in seconds since 1970 (a link's own when its target is gone).
bool modifyTime(const std::string& path, int64_t& seconds);

// True when the file cannot be opened for reading or another open file
// description holds a write lock (fcntl or flock) on it, or the test hook
// marks it.
bool isFileInUse(const std::string& path);
// Test hook: marks (or unmarks) a path as in use for isFileInUse.
void setFileInUseForTest(const std::string& path, bool inUse);
// True when the file may not be opened for reading for want of rights.
bool isUnreadable(const std::string& path);

// The process's file-mode creation mask, from /proc/self/status (umask(2)
// can only read it by setting it, which races with threads making files);
// 022 when it cannot be read.
unsigned creationMask();
// What a new file of any program gets under that mask: 0666 less it. The
// user's synced files are made so; only the client's own files are private.
unsigned newFileMode();

// Creates the file, or empties an existing one.
bool createEmptyFile(const std::string& path);
// Removes a file or a link (never a folder, never a link's target).
bool removeFile(const std::string& path);
// Removes an empty folder.
bool removeDirectory(const std::string& path);
// One folder level (0777 less the umask, as any program's); 0 on success,
// -1 on failure (as mkdir).
int makeDirectory(const std::string& path);

// Moves a file, a link or a folder into the freedesktop.org trash of its own
// file system, as desktop file managers do: an item on the home trash's file
// system goes to $XDG_DATA_HOME/Trash (files/<name>, info/<name>.trashinfo
// with the absolute Path); an item on another mount goes to that mount's top
// folder trash, $top/.Trash/$uid when $top/.Trash is a real folder with the
// sticky bit, else $top/.Trash-$uid (made 0700), with Path relative to $top.
// A name taken in that trash becomes "<name>.2", "<name>.3", ... Nothing is
// copied across file systems and nothing is deleted: a path that no trash can
// take is left in place and false is returned.
bool moveToTrash(const std::string& path);

// Atomic rename that replaces an existing target file; across file systems a
// file is copied into the target's folder, synced, renamed onto the target and
// the source removed.
bool renameReplace(const std::string& from, const std::string& to);
// Rename that fails (EEXIST) when the target exists; also across file systems.
bool renameNoReplace(const std::string& from, const std::string& to);

struct DirEntry {
  std::string name;
  bool isDirectory = false;  // a real folder (never a link)
  bool isSymlink = false;
};
// Every entry of a folder except "." and "..", hidden ones included, in the
// order the file system gives them. False when the folder cannot be opened.
bool listDirectory(const std::string& path, std::vector<DirEntry>& entries);

}  // namespace platform
