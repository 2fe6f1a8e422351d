// FileSyncUtil: the three areas below the sync root, and the depth of a path.
#include <string>

#include "platform/text.h"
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

// ---- the same rules on UTF-8 bytes ----
// Every rule above is ASCII: separators, line ends and ASCII case. On valid
// UTF-8 (no NUL) they give the same answers byte by byte as character by
// character, without converting each path; the comparers test every row of
// the file table this way at each pass.

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isLineEndOrSep(char c) { return c == '\r' || c == '\n' || c == '/'; }

bool plainUtf8(const std::string& text) {
  return text.find('\0') == std::string::npos && platform::isValidUtf8(text);
}

// `path` begins with `lowerPrefix` (already in lower case) and goes on.
bool startsInside(const std::string& path, const std::string& lowerPrefix) {
  if (path.size() <= lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (lowerAscii(path[i]) != lowerPrefix[i]) return false;
  }
  return true;
}

bool equalsNoCaseBytes(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// normalisePath on bytes (file_folder_detail::trimPath with "\r\n/").
std::string normalisedBytes(const std::string& path) {
  size_t b = 0, e = path.size();
  while (b < e && isLineEndOrSep(path[b])) ++b;
  while (e > b && isLineEndOrSep(path[e - 1])) --e;
  size_t lead = 0;
  while (lead < path.size() && (path[lead] == '\r' || path[lead] == '\n')) ++lead;
  const bool absolute = lead < path.size() && path[lead] == '/';
  std::string out;
  out.reserve(e - b + 1);
  if (absolute) out += '/';
  out.append(path, b, e - b);
  return out;
}

// The sync root and the area roots as UTF-8, made again when the root
// changes; one copy a thread, as the root is read without a lock.
struct Utf8Roots {
  std::wstring from;  // the engineSyncRoot they were made from
  bool exact = false;  // every root reads back from UTF-8 as it was
  std::string root;    // normalisePath(engineSyncRoot)
  std::string rootPrefix;  // root + "/", lower case
  std::string myFiles, groupFiles, receivedShares;  // area root + "/", lower case
};

const Utf8Roots& utf8Roots() {
  thread_local Utf8Roots r;
  thread_local bool made = false;
  if (made && r.from == engineSyncRoot) return r;
  made = true;
  r.from = engineSyncRoot;
  auto utf8 = [](const std::wstring& w) {
    const std::string u = EncodeUtil::wideToUtf8(w);
    if (EncodeUtil::utf8ToWide(u) != w || !plainUtf8(u)) r.exact = false;
    return u;
  };
  r.exact = true;
  r.root = utf8(FileSyncUtil::normalisePath(engineSyncRoot));
  r.rootPrefix = StringUtil::toLower(r.root + "/");
  r.myFiles = StringUtil::toLower(utf8(FileSyncUtil::getMyFilesRoot() + L"/"));
  r.groupFiles = StringUtil::toLower(utf8(FileSyncUtil::getGroupFilesRoot() + L"/"));
  r.receivedShares = StringUtil::toLower(utf8(FileSyncUtil::getReceivedSharesRoot() + L"/"));
  return r;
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

int FileSyncUtil::getSharedType(const std::string& path) {
  const Utf8Roots& r = utf8Roots();
  if (!r.exact || !plainUtf8(path)) return getSharedType(EncodeUtil::utf8ToWide(path));
  if (path.find_first_not_of("\r\n") == std::string::npos) return SHARED_TYPE_NONE;
  if (startsInside(path, r.myFiles)) return NO_SHARED;
  if (startsInside(path, r.groupFiles)) return GROUP_SHARED;
  if (startsInside(path, r.receivedShares)) return USER_SHARED;
  return SHARED_TYPE_NONE;
}

int FileSyncUtil::getPathDepth(const std::string& path) {
  const Utf8Roots& r = utf8Roots();
  if (!r.exact || !plainUtf8(path)) return getPathDepthWide(path);
  const std::string clean = normalisedBytes(path);
  size_t restBegin = 0;  // the part below the root; a path outside it is counted whole
  if (!r.root.empty() && equalsNoCaseBytes(clean, r.root)) {
    restBegin = clean.size();
  } else if (!r.root.empty() && startsInside(clean, r.rootPrefix)) {
    restBegin = r.root.size();
  }
  size_t b = restBegin, e = clean.size();
  while (b < e && isLineEndOrSep(clean[b])) ++b;
  while (e > b && isLineEndOrSep(clean[e - 1])) --e;
  int depth = 1;  // the "/" put in front of the part
  for (size_t i = b; i < e; ++i) {
    if (clean[i] == '/') ++depth;
  }
  return depth;
}

int FileSyncUtil::getPathDepthWide(const std::string& path) {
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
