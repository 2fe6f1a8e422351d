// FileFolderUtil: path text, built-in ignore names, listings and the
// conversion of a server file list into records.
#include <cstdio>
#include <ctime>

#include <json/json.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "shared/encode_util.h"
#include "shared/file_folder_detail.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"

using file_folder_detail::joinPath;
using file_folder_detail::kLineEnds;
using file_folder_detail::kPathEnds;
using file_folder_detail::native;
using file_folder_detail::trimPath;

namespace {

// The blank trim of a name part for the built-in ignore rules.
const std::wstring kBlanks = L" \r\n";

// Case-insensitive equality: both sides are lowercased and then compared.
bool equalsNoCase(const std::wstring& a, const std::wstring& b) {
  return StringUtil::toLower(a) == StringUtil::toLower(b);
}

bool ignoredImpl(const std::wstring& path, bool missingIgnored) {
  // Attributes are read from the path exactly as given. The name rules use a copy stripped of
  // trailing and leading separators and line ends.
  const std::wstring clean = StringUtil::trim(path, std::wstring(kPathEnds));
  const uint32_t attrs = FileFolderUtil::getAttributes(path);
  // An unreadable or missing path is ignored only when missingIgnored is set (isIgnoredItem);
  // isIgnoredName goes on to the name rules. Hidden or system attributes are ignored either way.
  if (attrs == platform::kInvalidAttributes) {
    if (missingIgnored) return true;
  } else if ((attrs & (platform::kAttrHidden | platform::kAttrSystem)) != 0) {
    return true;
  }
  std::wstring drive, dir, name, ext;
  FileFolderUtil::splitPath(clean, drive, dir, name, ext);
  name = StringUtil::trim(name, kBlanks);
  ext = StringUtil::trim(ext, kBlanks);
  // A base whose only dot comes first, such as ".tmp", splits into an empty name plus an
  // extension, so it returns not ignored here.
  if (name.empty()) return false;
  // A name part that starts with a dot or tilde is ignored, e.g. "~$report.doc" or ".cache.db".
  if (name[0] == L'.' || name[0] == L'~') return true;
  // Names of one or two characters skip the suffix rules, since last3 needs three characters.
  if (name.size() <= 2) return false;
  const std::wstring last3 = name.substr(name.size() - 3);
  // The suffix is tested on the name before the extension, ignoring case, so "DATA~MP.bin" is
  // ignored.
  if (equalsNoCase(last3, L"~mp") || equalsNoCase(last3, L"_mp") || equalsNoCase(last3, L"$$$")) return true;
  // ext keeps its dot, and ".TMP" matches too.
  if (equalsNoCase(ext, L".tmp") || equalsNoCase(ext, L".temp")) return true;
  const std::wstring full = name + ext;
  // "thumbs.db" splits into "thumbs" and ".db", so the joined name is compared as well. A name
  // with no extension is compared directly.
  for (const wchar_t* special : {L"thumbs.db", L"Desktop.ini"}) {
    if (equalsNoCase(name, special) || equalsNoCase(full, special)) return true;
  }
  return false;
}

// A member of a server entry as text: strings as they are, null as empty
// text, booleans and numbers as their text; arrays and objects as empty text.
std::string memberText(const Json::Value& v) {
  switch (v.type()) {
    case Json::stringValue:
    case Json::booleanValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return v.asString();
    default:
      return std::string();
  }
}

// This is depth-first: a folder is added after everything in it, so folders lists the deepest
// first and the given folder last. A folder that cannot be listed is left out, along with its
// contents.
void listTreeImpl(const std::wstring& folder, std::vector<std::wstring>& folders, std::vector<std::wstring>& files) {
  std::vector<platform::DirEntry> entries;
  if (!platform::listDirectory(native(folder), entries)) return;
  for (const platform::DirEntry& e : entries) {
    const std::wstring child = joinPath(folder, platform::utf8ToWide(e.name));
    if (e.isDirectory) listTreeImpl(child, folders, files);
    else files.push_back(child);  // files and links (never entered)
  }
  folders.push_back(folder);
}

}  // namespace

// Empty text and "/" are refused, as is any segment that is empty, ".", "..", or holds a NUL. One
// leading slash is allowed, so "/a/b" passes and "/a/../b" fails.
bool FileFolderUtil::isCleanServerPath(const std::string& path) {
  if (path.empty() || path == "/") return false;
  const std::string body = path[0] == '/' ? path.substr(1) : path;
  for (const std::string& part : StringUtil::split(body, "/")) {
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) return false;
  }
  return true;
}

// Array entries are joined with "|": ["r","w"] gives "r|w", and ["r",{}] gives "r|" because
// objects add empty text.
std::string FileFolderUtil::privilegeText(const Json::Value& v) {
  if (!v.isArray()) return memberText(v);
  std::string out;
  for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
    if (i > 0) out += "|";
    out += memberText(v[i]);
  }
  return out;
}

bool FileFolderUtil::isIgnoredName(const std::wstring& path) { return ignoredImpl(path, false); }

bool FileFolderUtil::isIgnoredItem(const std::wstring& path) { return ignoredImpl(path, true); }

std::wstring FileFolderUtil::trimPath(const std::wstring& path, const std::wstring& set, bool left, bool right) {
  return file_folder_detail::trimPath(path, set, left, right);
}

// The narrow form converts to wide text, trims with the root rule, and converts back.
std::string FileFolderUtil::trimPath(const std::string& path, const std::string& set, bool left, bool right) {
  return EncodeUtil::wideToUtf8(
      file_folder_detail::trimPath(EncodeUtil::utf8ToWide(path), EncodeUtil::utf8ToWide(set), left, right));
}

std::wstring FileFolderUtil::getRelativePath(const std::wstring& path, const std::wstring& root) {
  // The first match of root anywhere in path counts, not only a prefix. For "/x/root/a" with root
  // "/root", the rest "/a" is trimmed to "a". An empty root matches at 0, so the whole path is
  // just trimmed.
  const size_t pos = path.find(root);
  if (pos == std::wstring::npos) return path;
  return StringUtil::trim(path.substr(pos + root.size()), std::wstring(kPathEnds));
}

std::string FileFolderUtil::getRelativePath(const std::string& path, const std::string& root) {
  return EncodeUtil::wideToUtf8(getRelativePath(EncodeUtil::utf8ToWide(path), EncodeUtil::utf8ToWide(root)));
}

std::wstring FileFolderUtil::getParentDir(const std::wstring& path) {
  // A directory is its own parent dir, minus trailing separators. Anything else, including a
  // missing path, gets its text parent.
  if (isDirectory(path)) return trimPath(path, kPathEnds);
  return getParentPath(path);
}

// Unlike the wide form, this one never checks the disk and always returns the text parent.
std::string FileFolderUtil::getParentDir(const std::string& path) { return getParentPath(path); }

std::wstring FileFolderUtil::getParentPath(const std::wstring& path) {
  const size_t pos = path.rfind(L'/');
  if (pos == std::wstring::npos) return std::wstring();
  // "/a" leaves an empty parent, and since the path starts with a separator it becomes "/". A
  // trailing separator counts as the last one, so "/a/b/" gives "/a/b".
  const std::wstring parent = trimPath(path.substr(0, pos), kPathEnds);
  if (parent.empty() && StringUtil::trim(path, std::wstring(kLineEnds), true, false).compare(0, 1, L"/") == 0)
    return L"/";
  return parent;
}

std::string FileFolderUtil::getParentPath(const std::string& path) {
  return EncodeUtil::wideToUtf8(getParentPath(EncodeUtil::utf8ToWide(path)));
}

std::wstring FileFolderUtil::getFileName(const std::wstring& path) {
  const size_t pos = path.rfind(L'/');
  // substr(pos) keeps the separator, which the trim then drops. "/a/b/" therefore gives an empty
  // name.
  return StringUtil::trim(pos == std::wstring::npos ? path : path.substr(pos), std::wstring(kPathEnds));
}

std::string FileFolderUtil::getFileName(const std::string& path) {
  return EncodeUtil::wideToUtf8(getFileName(EncodeUtil::utf8ToWide(path)));
}

std::wstring FileFolderUtil::getFileNameIfFile(const std::wstring& path) {
  if (isDirectory(path)) return std::wstring();
  return getFileName(path);
}

void FileFolderUtil::splitPath(const std::wstring& path, std::wstring& drive, std::wstring& dir, std::wstring& name,
                               std::wstring& ext) {
  // drive is always empty and dir keeps its trailing separator. ext runs from the last dot and
  // includes it: "/d/x.tar.gz" gives "/d/", "x.tar" and ".gz".
  drive.clear();
  const size_t slash = path.rfind(L'/');
  const size_t begin = slash == std::wstring::npos ? 0 : slash + 1;
  dir = path.substr(0, begin);
  const std::wstring base = path.substr(begin);
  const size_t dot = base.rfind(L'.');
  if (dot == std::wstring::npos) {
    name = base;
    ext.clear();
  } else {
    name = base.substr(0, dot);
    ext = base.substr(dot);
  }
}

std::wstring FileFolderUtil::makeDownloadTempPath(const std::wstring& folder, const std::wstring& target) {
  if (target.empty()) return std::wstring();
  // The digest is of the target's UTF-16LE bytes, so the same target always maps to the same
  // temporary name in folder.
  const std::string bytes = platform::utf16leBytes(target);
  const std::wstring digest = platform::utf8ToWide(getDataMd5(bytes.data(), static_cast<int64_t>(bytes.size())));
  return joinPath(trimPath(folder, kPathEnds), digest + DL_TMP_SUFFIX_W);
}

std::wstring FileFolderUtil::makeConflictName(const std::wstring& path) {
  const time_t now = time(nullptr);
  struct tm lt = {};
  localtime_r(&now, &lt);
  wchar_t stamp[32];
  std::swprintf(stamp, 32, L"%04d%02d%02d%02d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
                lt.tm_min, lt.tm_sec);
  const std::wstring mark = std::wstring(L"_冲突文件_") + stamp;
  // The mark goes before the last '.' of the file name, never into a folder name.
  const size_t slash = path.rfind(L'/');
  const size_t nameBegin = slash == std::wstring::npos ? 0 : slash + 1;
  const size_t dot = path.rfind(L'.');
  // When the last dot is in a folder name, as in "/d.x/name", the mark is appended at the end.
  if (dot == std::wstring::npos || dot < nameBegin) return path + mark;
  return path.substr(0, dot) + mark + path.substr(dot);
}

std::wstring FileFolderUtil::flattenPath(const std::wstring& path, const std::wstring& root,
                                         const std::wstring& folder) {
  std::wstring relative = StringUtil::trim(getRelativePath(path, root), std::wstring(kPathEnds));
  // "/r/a/b:c" with root "/r" becomes "a_-_b=-=c" inside folder, so the whole tree fits in one
  // flat folder.
  relative = StringUtil::replaceAll(relative, L"/", L"_-_");
  relative = StringUtil::replaceAll(relative, L":", L"=-=");
  return joinPath(trimPath(folder, kPathEnds), relative);
}

std::wstring FileFolderUtil::getModuleDir() {
  // Only trailing separators and line ends are cut.
  return trimPath(platform::utf8ToWide(platform::programDir()), kPathEnds, false, true);
}

std::wstring FileFolderUtil::getAppDataDir() {
  return trimPath(platform::utf8ToWide(platform::configHome()), kPathEnds, false, true);
}

void FileFolderUtil::listTree(const std::wstring& folder, std::vector<std::wstring>& folders,
                              std::vector<std::wstring>& files) {
  listTreeImpl(folder, folders, files);
}

void FileFolderUtil::parseFileList(FileInfoMap& mapA, FileInfoMap& mapB, const std::string& root,
                                   const Json::Value& reply) {
  // mapA is only cleared. Entries go to mapB under their file_id, and duplicates of one id are
  // kept in reply order.
  mapA.clear();
  mapB.clear();
  if (!reply.isObject()) return;
  const Json::Value& files = reply["files"];
  // A "files" that is missing, empty, or not an array leaves both maps empty.
  if (files.isNull() || files.empty() || !files.isArray()) return;
  const std::wstring cleanRoot = trimPath(EncodeUtil::utf8ToWide(root), kPathEnds);
  for (Json::ArrayIndex i = 0; i < files.size(); ++i) {
    const Json::Value& entry = files[i];
    if (!entry.isObject()) continue;
    const std::string serverPath = memberText(entry["path"]);
    const size_t slash = serverPath.find('/');
    // Everything from the first slash on is checked and stored, so "home/a/b" gives "/a/b". A path
    // with no slash is checked whole.
    const std::string tail = slash == std::string::npos ? serverPath : serverPath.substr(slash);
    if (!isCleanServerPath(tail)) {
      LOG_ERROR(g_util_log, L"服务器返回的路径不合法，已跳过，路径名:" << serverPath);
      continue;
    }
    FileInfo info;
    info.file_id = StringUtil::toInt64(memberText(entry["id"]));
    info.parent_id = StringUtil::toInt64(memberText(entry["parent_id"]));
    info.type = static_cast<uint8_t>(StringUtil::toInt64(memberText(entry["type"])));
    info.size = StringUtil::toInt64(memberText(entry["size"]));
    info.file_path = EncodeUtil::wideToUtf8(cleanRoot) + "/" + tail;
    // A nonzero owner_type marks the record shared as 2; zero or absent gives 1.
    info.shared = StringUtil::toInt64(memberText(entry["owner_type"])) != 0 ? 2 : 1;
    info.authority = privilegeText(entry["privilege"]);
    // Each record starts as changed and unscanned, with attribute, tag and mtime cleared. The
    // server hash goes into hash_old.
    info.changed = 1;
    info.scan = 0;
    info.attribute.clear();
    info.tag.clear();
    info.mtime = 0;
    FileInfo::setHash(info.hash_old, memberText(entry["hash"]));
    info.owner = memberText(entry["owner"]);
    info.status = memberText(entry["status"]);
    mapB[info.file_id].push_back(info);
  }
}
