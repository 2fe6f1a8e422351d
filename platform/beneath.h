#pragma once
// Link-safe file operations below a folder, and the folders of this module
// that are kept that way (its sync folder).
//
// Below such a root no component of a path, the last one included, is ever
// passed when it is a symbolic link: a path with a link on its way is
// refused (errno ELOOP) before anything is opened, created, renamed, removed
// or listed. The root itself is taken as it is (a user may keep the whole
// folder behind a link). Paths are absolute UTF-8 texts with "/" separators.
//
// Opening uses openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the
// kernel has it, else a walk from the root's descriptor that opens each
// folder with O_NOFOLLOW.
#include <cstdio>
#include <string>

namespace platform {

class Beneath {
 public:
  explicit Beneath(const std::string& root = std::string());
  const std::string& root() const { return root_; }

  // True when `path` lies strictly below the root; `relative` then gets the
  // part below it ("a/b.txt"), without "." components. A path with a ".."
  // component is never below.
  bool holds(const std::string& path, std::string* relative = nullptr) const;
  // open(2) of a path below the root; -1 with errno ELOOP when a link is on
  // the way, EXDEV when the path is not below the root.
  int open(const std::string& path, int flags, unsigned mode = 0) const;
  // The folder that holds the entry at `path`, opened (O_PATH) without
  // passing a link, for the *at calls; `name` gets the entry's own name. The
  // root itself when the entry lies directly in it. -1 on failure.
  int openFolderOf(const std::string& path, std::string& name) const;
  // The first entry on the way from the root down to `path` (the path
  // itself included) that is a symbolic link, as a full path; empty when
  // there is none or the path is not below the root.
  std::string linkOnTheWay(const std::string& path) const;

 private:
  int openRoot() const;
  // Opens the part below the root: openat2 or the walk; a link anywhere
  // fails with ELOOP.
  int resolve(const std::string& relative, int flags, unsigned mode) const;
  int walk(const std::string& relative, int flags, unsigned mode) const;
  // The first link on the way, by a walk of every component.
  std::string firstLink(const std::string& relative) const;

  std::string root_;
};

// Test hook: walk the components even where openat2 exists.
void setBeneathWalkForTest(bool walk);

// The sync folders of this module. Once a folder is named here, every file
// operation of this layer (files.h, the open functions below) on a path
// strictly below it goes through Beneath. Several may be named (the folder
// of an earlier login or before a move stays named).
void confineBelow(const std::string& root);
// The outermost named folder that holds `path` (strictly below it).
bool confinementOf(const std::string& path, Beneath& out);
// Test hook: forgets every named folder.
void clearConfinementsForTest();

// open(2), through Beneath when a named folder holds the path (so O_NOFOLLOW
// on every component there); elsewhere a plain open. O_CLOEXEC is added.
int openFile(const std::string& path, int flags, unsigned mode = 0666);
// fopen(3) on openFile: "r", "w", "a" with "+" and "b" as fopen reads them.
// A new file gets 0666 less the umask, as with fopen.
FILE* openStream(const std::string& path, const char* mode);
// The first symbolic link on the way from the named folder that holds
// `path` down to it (see Beneath::linkOnTheWay); empty when there is none
// or no named folder holds the path.
std::string symlinkOnTheWay(const std::string& path);

}  // namespace platform
