// FileFolderUtil: the operations that measure or change the file system.
#include "shared/file_folder_util.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>

#include <json/json.h>

#include "platform/beneath.h"
#include "platform/files.h"
#include "platform/path_limits.h"
#include "platform/text.h"
#include "shared/encode_util.h"
#include "shared/file_folder_detail.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"

using file_folder_detail::isBlankName;
using file_folder_detail::joinPath;
using file_folder_detail::native;
using file_folder_detail::trimPath;

namespace {

// A folder path loses its trailing separators and line ends; its blanks are part of its names.
const std::wstring kTrimEnd = file_folder_detail::kPathEnds;
const size_t kMd5Chunk = 10485760;          // 10 MiB per read

// Two lowercase hex digits per byte, high nibble first: byte 0xAB gives "ab".
std::string md5Hex(const unsigned char* digest, unsigned length) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// A null callback is skipped. The callback receives compact JSON text ending in a line feed, plus
// the caller's context.
void notify(FileOpCallback callback, intptr_t context, const Json::Value& text) {
  if (callback != nullptr) callback(EncodeUtil::toJsonText(text), context);
}

// isdir is the text "0" or "1", not a JSON boolean.
Json::Value beforeText(const std::wstring& path, const char* isdir) {
  Json::Value v(Json::objectValue);
  v["file_path"] = EncodeUtil::wideToUtf8(path);
  v["isdir"] = isdir;
  return v;
}

Json::Value afterText(const std::wstring& path, const char* isdir, bool ok, const std::string& size) {
  Json::Value v = beforeText(path, isdir);
  v["result"] = ok ? RESULT_SUCCESS : RESULT_FAILURE;
  // Size is sent as text; folders pass empty text.
  v["size"] = size;
  return v;
}

// When active, tree deletion always goes through the trash path, and directory creation reports
// each level it makes.
struct Notifier {
  bool active;  // the notifying form (its own messages and callbacks)
  intptr_t context;
  FileOpCallback before;
  FileOpCallback after;
};
const Notifier kSilent = {false, 0, nullptr, nullptr};

// Sends a file (or, with isLink, a link of any kind) to the trash.
bool recycleImpl(const std::wstring& path, const Notifier& n, bool isLink) {
  // The length is in UTF-8 bytes and is used only in the log line.
  const size_t length = native(path).size();
  if (!platform::withinPathLimits(native(path))) {
    if (n.active) LOG_ERROR(g_util_log, L"删除文件出错，路径名超过最大长度了 " << length);
    else LOG_ERROR(g_util_log, L"删除文件出错，路径长度非法 " << length);
    return false;
  }
  // With isLink set the directory check is skipped, so a link to a folder is removed itself.
  if (!isLink && FileFolderUtil::isDirectory(path)) {
    LOG_ERROR(g_util_log, L"删除文件出错，路径是目录，不能删除，路径名:" << path);
    return false;
  }
  notify(n.before, n.context, beforeText(path, "0"));
  // The size is read before the move, since the path is gone afterwards. The after callback fires
  // on failure too, with a failure result.
  const int64_t size = FileFolderUtil::getFileSize(path);
  const bool ok = platform::moveToTrash(native(path));
  // errno is taken right after the call, before logging could change it.
  const int error = errno;
  if (!ok) LOG_ERROR(g_util_log, L"删除文件出错，文件名:" << path << "错误码:" << error);
  notify(n.after, n.context, afterText(path, "0", ok, std::to_string(size)));
  return ok;
}

bool deleteImpl(const std::wstring& path, bool isLink) {
  const size_t length = native(path).size();
  if (!platform::withinPathLimits(native(path))) {
    LOG_ERROR(g_util_log, L"删除文件出错，路径长度非法 " << length);
    return false;
  }
  // Deletion is permanent and sends no callbacks, even when a Notifier exists higher up.
  if (!isLink && FileFolderUtil::isDirectory(path)) {
    LOG_ERROR(g_util_log, L"删除文件出错，路径是目录，不能删除，路径名:" << path);
    return false;
  }
  if (!platform::removeFile(native(path))) {
    const int error = errno;
    LOG_ERROR(g_util_log, L"删除文件出错,不能删除,路径名:" << path << "error code:" << error);
    return false;
  }
  return true;
}

// Removes one non-folder entry of a tree (a link is removed itself).
void discardEntry(const std::wstring& path, bool toRecycleBin, const Notifier& n, bool isLink) {
  // An active Notifier forces the trash path whatever toRecycleBin says, because only recycleImpl
  // sends callbacks.
  if (n.active || toRecycleBin) recycleImpl(path, n, isLink);
  else deleteImpl(path, isLink);
}

// counter adds one for every file, link and folder it attempted, not only those removed. The
// return value says only whether path is gone.
bool treeImpl(const std::wstring& path, int& counter, bool toRecycleBin, const Notifier& n) {
  const std::string np = native(path);
  // Checking for a link first keeps a linked folder from being listed, so the contents of its
  // target are never touched.
  if (platform::isSymlink(np)) {
    // A link in place of the folder: the link goes, what it points to stays.
    discardEntry(path, toRecycleBin, n, true);
    counter += 1;
    return !FileFolderUtil::pathExists(path);
  }
  std::vector<platform::DirEntry> entries;
  // If the folder cannot be listed, the result depends only on whether the path still exists.
  if (!platform::listDirectory(np, entries)) return !FileFolderUtil::pathExists(path);
  int local = 0;
  for (const platform::DirEntry& e : entries) {
    const std::wstring child = joinPath(path, platform::utf8ToWide(e.name));
    if (e.isDirectory) {
      int sub = 0;
      // Subtree results are not checked. A failure inside shows up as this folder's
      // removeDirectory failing.
      treeImpl(child, sub, toRecycleBin, n);
      local += sub;
    } else {
      discardEntry(child, toRecycleBin, n, e.isSymlink);
      local += 1;
    }
  }
  // The folder is reported after all its contents.
  notify(n.before, n.context, beforeText(path, "1"));
  const bool ok = platform::removeDirectory(np);
  notify(n.after, n.context, afterText(path, "1", ok, std::string()));
  // A folder with two files and a subfolder holding one file gives sub 2 and local 4, so counter
  // grows by 5.
  counter += local + 1;
  return !FileFolderUtil::pathExists(path);
}

bool removeEmptyDirectory(const std::wstring& path, const Notifier& n) {
  // Dot-named entries do not count as content. A folder holding only ".x" passes this check, and
  // then its removal fails and is reported as a failure.
  if (!FileFolderUtil::isDirectoryEmpty(path)) {
    LOG_ERROR(g_util_log, L"删除目录出错，非强制删除目录且目录非空，不能删除，目录名:" << path);
    return false;
  }
  notify(n.before, n.context, beforeText(path, "1"));
  const bool ok = platform::removeDirectory(native(path));
  const int error = errno;
  if (!ok) LOG_ERROR(g_util_log, L"删除目录出错，非强制删除目录，删除操作出错，目录名:" << path << "error code:" << error);
  notify(n.after, n.context, afterText(path, "1", ok, std::string()));
  return ok;
}

bool createDirectoriesImpl(const std::wstring& path, const Notifier& n) {
  // Only the right end is trimmed. A name of blanks only is refused.
  const std::wstring trimmed = trimPath(path, kTrimEnd, false, true);
  if (isBlankName(trimmed)) {
    LOG_ERROR(g_util_log, L"创建目录出错，目录名不能为空");
    return false;
  }
  // An existing folder returns true at once, with no callbacks.
  if (FileFolderUtil::isDirectory(trimmed)) return true;
  const std::wstring withEnd = trimmed + L"/";
  // The appended separator makes the full path the last level. "/a/b" yields "", "/a" and "/a/b",
  // and the empty root level is skipped.
  for (size_t pos = withEnd.find(L'/'); pos != std::wstring::npos; pos = withEnd.find(L'/', pos + 1)) {
    const std::wstring level = withEnd.substr(0, pos);
    if (level.empty() || FileFolderUtil::isDirectory(level)) continue;  // the root, or made already
    if (n.active) {
      Json::Value before(Json::objectValue);
      before["file_path"] = EncodeUtil::wideToUtf8(level);
      notify(n.before, n.context, before);
    }
    // A failed level does not stop the loop. The final check decides the result, and per-level
    // errors are logged only in the active form.
    const int rc = platform::makeDirectory(native(level));
    const int error = errno;
    if (n.active) {
      Json::Value after(Json::objectValue);
      after["file_path"] = EncodeUtil::wideToUtf8(level);
      after["result"] = rc == 0 ? RESULT_SUCCESS : RESULT_FAILURE;
      notify(n.after, n.context, after);
      if (rc != 0) LOG_ERROR(g_util_log, L"创建目录出错:" << level << ",error code:" << rc << "," << error);
    }
  }
  if (FileFolderUtil::isDirectory(trimmed)) return true;
  LOG_ERROR(g_util_log, L"创建目录出错，目录没有创建成功，目录名:" << withEnd);
  return false;
}

bool createEmptyFileImpl(const std::wstring& path, const Notifier& n, bool force) {
  // A directory is always refused. With force, an existing file is created again.
  if (FileFolderUtil::isDirectory(path)) {
    LOG_ERROR(g_util_log, L"创建空文件出错，文件名:" << path << "是目录");
    return false;
  }
  if (!force && FileFolderUtil::pathExists(path)) {
    LOG_ERROR(g_util_log, L"创建空文件出错，非强制，文件已经存在了，不能创建。文件名:" << path);
    return false;
  }
  notify(n.before, n.context, beforeText(path, "0"));
  const bool ok = platform::createEmptyFile(native(path));
  notify(n.after, n.context, afterText(path, "0", ok, "0"));
  if (!ok) {
    if (force) LOG_ERROR(g_util_log, L"创建空文件出错，文件名:" << path << "创建失败");
    else LOG_ERROR(g_util_log, L"创建空文件出错，非强制，文件名:" << path << "创建失败");
  }
  return ok;
}

}  // namespace

// Every existence and type query goes through getAttributes; kInvalidAttributes means the path
// cannot be read.
bool FileFolderUtil::pathExists(const std::wstring& path) {
  return getAttributes(path) != platform::kInvalidAttributes;
}

bool FileFolderUtil::isFile(const std::wstring& path) {
  const uint32_t a = getAttributes(path);
  return a != platform::kInvalidAttributes && (a & platform::kAttrDirectory) == 0;
}

bool FileFolderUtil::isDirectory(const std::wstring& path) {
  const uint32_t a = getAttributes(path);
  return a != platform::kInvalidAttributes && (a & platform::kAttrDirectory) != 0;
}

uint32_t FileFolderUtil::getAttributes(const std::wstring& path) {
  return platform::fileAttributes(native(path));
}

bool FileFolderUtil::isFileInUse(const std::wstring& path) {
  // Anything that is not a file, missing paths included, counts as not in use.
  if (!isFile(path)) return false;
  return platform::isFileInUse(native(path));
}

int64_t FileFolderUtil::getFileSize(const std::wstring& path) { return platform::fileSize(native(path)); }

// Integer division then offset: 116444736000000000 gives 0, and timeToFileTime(0) gives it back.
// The sub-second remainder is lost on the round trip.
int64_t FileFolderUtil::fileTimeToTime(int64_t fileTime) { return fileTime / 10000000 - 11644473600LL; }

int64_t FileFolderUtil::timeToFileTime(int64_t t) { return (t + 11644473600LL) * 10000000; }

std::string FileFolderUtil::formatTime(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm lt;
  // If localtime_r fails, the result is empty text.
  if (localtime_r(&tt, &lt) == nullptr) return std::string();
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
                lt.tm_hour, lt.tm_min, lt.tm_sec);
  return buf;
}

// Expects the layout formatTime writes. If any separator is missing the result is 0, and a
// non-numeric field reads as 0 through atoi.
int64_t FileFolderUtil::parseTime(const std::string& text) {
  const size_t a = text.find('-');
  if (a == std::string::npos) return 0;
  const size_t b = text.find('-', a + 1);
  if (b == std::string::npos) return 0;
  const size_t c = text.find(' ', b + 1);
  if (c == std::string::npos) return 0;
  const size_t d = text.find(':', c + 1);
  if (d == std::string::npos) return 0;
  const size_t e = text.find(':', d + 1);
  if (e == std::string::npos) return 0;
  struct tm lt = {};
  lt.tm_year = std::atoi(text.substr(0, a).c_str()) - 1900;
  lt.tm_mon = std::atoi(text.substr(a + 1, b - a - 1).c_str()) - 1;
  lt.tm_mday = std::atoi(text.substr(b + 1, c - b - 1).c_str());
  lt.tm_hour = std::atoi(text.substr(c + 1, d - c - 1).c_str());
  lt.tm_min = std::atoi(text.substr(d + 1, e - d - 1).c_str());
  lt.tm_sec = std::atoi(text.substr(e + 1).c_str());
  // -1 lets mktime decide whether daylight saving applies.
  lt.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&lt));
}

int64_t FileFolderUtil::getModifyTime(const std::wstring& path) {
  int64_t seconds = 0;
  if (!platform::modifyTime(native(path), seconds)) {
    LOG_ERROR(g_util_log, L"找路径失败，不能得到最后修改时间，路径名:" << path);
    return 0;
  }
  return seconds;
}

std::string FileFolderUtil::getFileMd5(const std::wstring& path, Md5CancelTest cancel, void* context) {
  // Checks run in this order: directory, missing, in use, empty. Each failure returns empty text.
  if (isDirectory(path)) {
    LOG_ERROR(g_util_log, L"路径名是目录，不能得到MD5码，路径名:" << path);
    return std::string();
  }
  if (!pathExists(path)) {
    LOG_ERROR(g_util_log, L"路径名不存在，不能得到MD5码，路径名:" << path);
    return std::string();
  }
  if (isFileInUse(path)) {
    // An unreadable file counts as in use; the log says which it is.
    if (platform::isUnreadable(native(path))) {
      LOG_ERROR(g_util_log, L"文件没有读取权限，不能得到MD5码，路径名:" << path);
    } else {
      LOG_ERROR(g_util_log, L"文件正在使用，不能得到MD5码，路径名:" << path);
    }
    return std::string();
  }
  // An empty file returns MD5_EMPTY without being opened.
  if (getFileSize(path) == 0) return MD5_EMPTY;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kMd5Chunk]);
  if (!buffer) {
    LOG_ERROR(g_util_log, L"申请空间失败，不能得到MD5码");
    return std::string();
  }
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_md5(), nullptr) != 1) return std::string();
  FILE* file = platform::openStream(native(path), "rb");
  if (file == nullptr) {
    LOG_ERROR(g_util_log, L"打开文件失败，不能得到MD5码，文件名:" << path);
    return std::string();
  }
  bool complete = true;
  for (;;) {
    // A short read ends the loop. A file that is an exact multiple of the chunk size ends on a
    // final read of 0 bytes.
    const size_t n = std::fread(buffer.get(), 1, kMd5Chunk, file);
    if (n > 0) {
      // cancel is asked after each read that returned data and before hashing it, so a cancel
      // discards the digest.
      if (cancel != nullptr && cancel(context)) {
        complete = false;
        break;
      }
      EVP_DigestUpdate(md.get(), buffer.get(), n);
    }
    if (n < kMd5Chunk) {
      if (std::ferror(file)) complete = false;  // a read error never yields a digest
      break;
    }
  }
  std::fclose(file);
  if (!complete) return std::string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(md.get(), digest, &length) != 1) return std::string();
  return md5Hex(digest, length);
}

void FileFolderUtil::getFileMd5(std::string& out, void* context, const std::wstring& path, Md5CancelTest cancel) {
  out = getFileMd5(path, cancel, context);
}

std::string FileFolderUtil::getDataMd5(const void* data, int64_t length) {
  // A null pointer or a non-positive length gives MD5_EMPTY, the same as an empty file.
  if (data == nullptr || length <= 0) return MD5_EMPTY;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_Digest(data, static_cast<size_t>(length), digest, &size, EVP_md5(), nullptr) != 1) return std::string();
  return md5Hex(digest, size);
}

bool FileFolderUtil::copyMd5Text(const std::string& md5, char* buffer, int bufferLength) {
  // Exactly 32 characters are copied with no terminator, so a buffer of 32 is enough.
  if (buffer == nullptr || bufferLength < 32 || md5.size() != 32) return false;
  md5.copy(buffer, 32);
  return true;
}

bool FileFolderUtil::createEmptyFile(const std::wstring& path, bool force) {
  return createEmptyFileImpl(path, kSilent, force);
}

bool FileFolderUtil::createEmptyFile(const std::wstring& path, intptr_t context, FileOpCallback before,
                                     FileOpCallback after, bool force) {
  return createEmptyFileImpl(path, Notifier{true, context, before, after}, force);
}

bool FileFolderUtil::recycleFile(const std::wstring& path) { return recycleImpl(path, kSilent, false); }

bool FileFolderUtil::recycleFile(const std::wstring& path, intptr_t context, FileOpCallback before,
                                 FileOpCallback after) {
  return recycleImpl(path, Notifier{true, context, before, after}, false);
}

bool FileFolderUtil::deleteFile(const std::wstring& path) { return deleteImpl(path, false); }

bool FileFolderUtil::createDirectories(const std::wstring& path) { return createDirectoriesImpl(path, kSilent); }

bool FileFolderUtil::createDirectories(const std::wstring& path, intptr_t context, FileOpCallback before,
                                       FileOpCallback after) {
  return createDirectoriesImpl(path, Notifier{true, context, before, after});
}

bool FileFolderUtil::isDirectoryEmpty(const std::wstring& path) {
  std::vector<platform::DirEntry> entries;
  // A folder that cannot be listed counts as empty.
  if (!platform::listDirectory(native(trimPath(path, kTrimEnd, false, true)), entries)) return true;
  for (const platform::DirEntry& e : entries) {
    // Names that start with a dot never count as content.
    if (!e.name.empty() && e.name[0] != '.') return false;
  }
  return true;
}

bool FileFolderUtil::deleteDirectory(const std::wstring& path, bool force, bool toRecycleBin) {
  if (!isDirectory(path)) {
    LOG_ERROR(g_util_log, L"删除目录出错，该路径不是目录，路径名:" << path);
    return false;
  }
  if (force) {
    int counter = 0;
    // Without force, only an empty folder is removed.
    return treeImpl(path, counter, toRecycleBin, kSilent);
  }
  return removeEmptyDirectory(path, kSilent);
}

bool FileFolderUtil::deleteDirectory(const std::wstring& path, bool force, intptr_t context, FileOpCallback before,
                                     FileOpCallback after) {
  if (!isDirectory(path)) {
    LOG_ERROR(g_util_log, L"删除目录出错，该路径不是目录，路径名:" << path);
    return false;
  }
  const Notifier n{true, context, before, after};
  if (force) {
    int counter = 0;
    // The notifying form always uses the trash path, whatever the silent form's toRecycleBin would
    // be.
    return treeImpl(path, counter, true, n);
  }
  return removeEmptyDirectory(path, n);
}

bool FileFolderUtil::deleteTree(const std::wstring& path, int& counter, bool toRecycleBin) {
  // counter adds to the caller's value and is not reset here.
  return treeImpl(path, counter, toRecycleBin, kSilent);
}

bool FileFolderUtil::deleteTree(const std::wstring& path, int& counter, intptr_t context, FileOpCallback before,
                                FileOpCallback after) {
  return treeImpl(path, counter, true, Notifier{true, context, before, after});
}

bool FileFolderUtil::moveFile(const std::wstring& source, const std::wstring& target) {
  if (!pathExists(source)) return false;
  // The parent is created first. If target is an existing directory, getParentDir returns target
  // itself, and the rename may replace an existing target.
  if (!createDirectories(getParentDir(target))) return false;
  return platform::renameReplace(native(source), native(target));
}
