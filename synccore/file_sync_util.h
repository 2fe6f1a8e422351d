#pragma once
// FileSyncUtil: the sync engine's helper layer. Static routines only; they
// take no lock of their own and rely on the local store to serialise its
// operations.
//
// Local paths use "/" separators; a path is normalised by trimming line ends
// and separators at both ends, the leading "/" of an absolute path kept.
// Paths are compared without regard to ASCII letter case.
#include <cstdint>
#include <string>

// The area of a local path below the sync root.
enum SharedType {
  SHARED_TYPE_NONE = -1,  // empty, outside the three areas, or a top folder itself
  NO_SHARED = 0,          // below 我的文件
  USER_SHARED = 1,        // below 我接收的共享
  GROUP_SHARED = 2,       // below 组文件
};

class FileSyncUtil {
 public:
  // ---- sync-root areas and depth ----
  // The top folders: the sync root + "/" + the folder's name (no check that
  // the root is set: an empty root gives "/我的文件").
  static std::wstring getMyFilesRoot();
  static std::wstring getReceivedSharesRoot();
  static std::wstring getGroupFilesRoot();
  // The area of a path (a SharedType): the area's root followed by "/" and
  // at least one more character stands at the start of the path.
  static int getSharedType(const std::wstring& path);
  static int getSharedType(const std::string& path);
  // The number of levels of a path below the sync root: the top folders 1,
  // the sync root itself 1; a path outside the root counts its components.
  static int getPathDepth(const std::string& path);
  // The number of separators in the normalised path ("a/b/c" gives 2).
  static int countBackslashes(const std::string& path);
  // 0 the 我的文件 folder itself, 1 an item directly in it, 2 deeper, -1 not
  // below it.
  static int getMyFilesLevel(const std::string& path);
  // out = b trimmed of blanks and line ends when that leaves text, else a
  // trimmed the same way.
  static void pickNonEmptyTrimmed(const std::string& a, std::string& out, const std::string& b);

  // The engine's normalised form of a local path (see above).
  static std::wstring normalisePath(const std::wstring& path);
  static std::string normalisePath(const std::string& path);
};
