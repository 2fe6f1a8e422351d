// FileSyncUtil: the three areas below the sync root, and the depth of a path.
#include <string>

#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_util.h"

namespace {

const std::wstring kLineEndsSep = L"\r\n/";

// True when `path` begins with `root` + "/" and has more after it (letter
// case ignored): the path lies strictly inside the folder `root`.
bool isInside(const std::wstring& path, const std::wstring& root) {
  const std::wstring prefix = StringUtil::toLower(root + L"/");
  if (path.size() <= prefix.size()) return false;
  return StringUtil::toLower(path.substr(0, prefix.size())) == prefix;
}

bool equalsNoCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && StringUtil::toLower(a) == StringUtil::toLower(b);
}

std::wstring topFolderRoot(const std::wstring& name) {
  // An empty root gives "/" + name, as a root of "/" would.
  if (!engineSyncRoot.empty() && engineSyncRoot.back() == L'/') return engineSyncRoot + name;
  return engineSyncRoot + L"/" + name;
}

}  // namespace

std::wstring FileSyncUtil::normalisePath(const std::wstring& path) { return FileFolderUtil::trimPath(path, kLineEndsSep); }

std::string FileSyncUtil::normalisePath(const std::string& path) {
  return EncodeUtil::wideToUtf8(normalisePath(EncodeUtil::utf8ToWide(path)));
}

std::wstring FileSyncUtil::getMyFilesRoot() { return topFolderRoot(FOLDER_MY_FILES); }
std::wstring FileSyncUtil::getReceivedSharesRoot() { return topFolderRoot(FOLDER_RECEIVED_SHARES); }
std::wstring FileSyncUtil::getGroupFilesRoot() { return topFolderRoot(FOLDER_GROUP_FILES); }

int FileSyncUtil::getSharedType(const std::wstring& path) {
  if (normalisePath(path).empty()) return SHARED_TYPE_NONE;
  if (isInside(path, getMyFilesRoot())) return NO_SHARED;
  if (isInside(path, getGroupFilesRoot())) return GROUP_SHARED;
  if (isInside(path, getReceivedSharesRoot())) return USER_SHARED;
  return SHARED_TYPE_NONE;
}

int FileSyncUtil::getSharedType(const std::string& path) { return getSharedType(EncodeUtil::utf8ToWide(path)); }

int FileSyncUtil::getPathDepth(const std::string& path) {
  const std::wstring clean = normalisePath(EncodeUtil::utf8ToWide(path));
  const std::wstring root = normalisePath(engineSyncRoot);
  // The part below the sync root; a path outside it is counted whole.
  std::wstring rest = clean;
  if (!root.empty() && equalsNoCase(clean, root)) {
    rest.clear();
  } else if (!root.empty() && isInside(clean, root)) {
    rest = clean.substr(root.size());
  }
  rest = L"/" + StringUtil::trim(rest, kLineEndsSep);
  int depth = 0;
  for (wchar_t c : rest) {
    if (c == L'/') ++depth;
  }
  return depth;
}

int FileSyncUtil::countBackslashes(const std::string& path) {
  int count = 0;
  for (wchar_t c : normalisePath(EncodeUtil::utf8ToWide(path))) {
    if (c == L'/') ++count;
  }
  return count;
}

int FileSyncUtil::getMyFilesLevel(const std::string& path) {
  const std::wstring clean = normalisePath(EncodeUtil::utf8ToWide(path));
  const std::wstring root = getMyFilesRoot();
  if (equalsNoCase(clean, root)) return 0;
  if (!isInside(clean, root)) return -1;
  return equalsNoCase(FileFolderUtil::getParentPath(clean), root) ? 1 : 2;
}

void FileSyncUtil::pickNonEmptyTrimmed(const std::string& a, std::string& out, const std::string& b) {
  static const std::string kBlanks = " \r\n";
  const std::string tb = StringUtil::trim(b, kBlanks);
  out = tb.empty() ? StringUtil::trim(a, kBlanks) : tb;
}
