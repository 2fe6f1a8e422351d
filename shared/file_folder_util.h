#pragma once
// FileFolderUtil: the static file-system and path-text operations that every
// module compiles in. Paths are wide text (std::wstring) with "/" separators;
// a few operations also have UTF-8 forms. Failures are written to the module's
// "utilmethod" log (g_util_log) and reported through the return value; no
// operation throws.
//
// The notifying forms report each change to a FileOpCallback as a compact
// JSON text before and after it happens (keys "file_path", "isdir", "result",
// "size", every value a string); a null callback is skipped and the context
// is handed through unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "include/file_info.h"

namespace Json {
class Value;
}

// Receives one notification text and the caller's context value (pointer-sized,
// so a caller may pass an object's address).
typedef void (*FileOpCallback)(const std::string& json, intptr_t context);

// Asked once per chunk while a file is hashed; true stops the digest.
typedef bool (*Md5CancelTest)(void* context);

class FileFolderUtil {
 public:
  // ---- existence, type and attributes ----
  static bool pathExists(const std::wstring& path);
  static bool isFile(const std::wstring& path);
  static bool isDirectory(const std::wstring& path);
  // Windows-style attribute bits (platform/files.h); 0xFFFFFFFF when missing.
  static uint32_t getAttributes(const std::wstring& path);
  // True when an existing file is held (locked) by another open file.
  static bool isFileInUse(const std::wstring& path);

  // ---- sizes and times ----
  static int64_t getFileSize(const std::wstring& path);  // -1 when unreadable
  static int64_t fileTimeToTime(int64_t fileTime);        // 100 ns ticks since 1601 -> seconds since 1970
  static int64_t timeToFileTime(int64_t t);
  static std::string formatTime(int64_t t);               // local "YYYY-MM-DD hh:mm:ss"
  static int64_t parseTime(const std::string& text);      // 0 for malformed text
  static int64_t getModifyTime(const std::wstring& path); // 0 when not found

  // ---- digests ----
  // Lower-case hex MD5 of a file; MD5_EMPTY for an empty file; an empty text
  // for a folder, a missing or in-use file, a read failure or a cancel.
  static std::string getFileMd5(const std::wstring& path, Md5CancelTest cancel = nullptr, void* context = nullptr);
  static void getFileMd5(std::string& out, void* context, const std::wstring& path, Md5CancelTest cancel);
  // MD5 of bytes; MD5_EMPTY for a null pointer or a length of 0 or less.
  static std::string getDataMd5(const void* data, int64_t length);
  // Copies exactly 32 characters (no terminator) when the text has 32 and the
  // buffer holds at least 32.
  static bool copyMd5Text(const std::string& md5, char* buffer, int bufferLength);

  // ---- changes ----
  static bool createEmptyFile(const std::wstring& path, bool force = false);
  static bool createEmptyFile(const std::wstring& path, intptr_t context, FileOpCallback before,
                              FileOpCallback after, bool force = false);
  // Moves a file (not a folder) to the user's trash; never deletes for good.
  static bool recycleFile(const std::wstring& path);
  static bool recycleFile(const std::wstring& path, intptr_t context, FileOpCallback before, FileOpCallback after);
  static bool deleteFile(const std::wstring& path);
  // Creates every missing level; true when the folder exists at the end.
  // On failure errno tells why the first level that could not be made failed.
  static bool createDirectories(const std::wstring& path);
  static bool createDirectories(const std::wstring& path, intptr_t context, FileOpCallback before,
                                FileOpCallback after);
  // True when no entry's name starts with a character other than '.'.
  static bool isDirectoryEmpty(const std::wstring& path);
  // Without force: removes an empty folder. With force: deletes the whole tree
  // (files to the trash when toRecycleBin, else for good) and returns whether
  // the folder is gone. The notifying form's tree deletion always uses the trash.
  static bool deleteDirectory(const std::wstring& path, bool force, bool toRecycleBin);
  static bool deleteDirectory(const std::wstring& path, bool force, intptr_t context, FileOpCallback before,
                              FileOpCallback after);
  // Deletes a folder tree; counter grows by every file and folder handled.
  // Symbolic links are removed themselves, never followed. Returns whether
  // the folder is gone afterwards.
  static bool deleteTree(const std::wstring& path, int& counter, bool toRecycleBin);
  static bool deleteTree(const std::wstring& path, int& counter, intptr_t context, FileOpCallback before,
                         FileOpCallback after);
  // Moves a file, creating the target's folder first; an existing target file
  // is replaced; works across file systems.
  static bool moveFile(const std::wstring& source, const std::wstring& target);

  // ---- built-in ignore names ----
  static bool isIgnoredName(const std::wstring& path);
  // As isIgnoredName, and also true for a path that does not exist.
  static bool isIgnoredItem(const std::wstring& path);

  // ---- path text ----
  // The one path normaliser: trims the characters of `set` from the chosen
  // ends, but an absolute path keeps its root ("/" stays "/", "/a/" gives "/a").
  static std::wstring trimPath(const std::wstring& path, const std::wstring& set, bool left = true,
                               bool right = true);
  static std::string trimPath(const std::string& path, const std::string& set, bool left = true,
                              bool right = true);
  // The part after the first occurrence of root, outer separators trimmed;
  // the whole path when root does not occur.
  static std::wstring getRelativePath(const std::wstring& path, const std::wstring& root);
  static std::string getRelativePath(const std::string& path, const std::string& root);
  // An existing folder gives itself; otherwise the parent text (see getParentPath).
  static std::wstring getParentDir(const std::wstring& path);
  // UTF-8 form: the parent text without looking at the disk (as getParentPath).
  static std::string getParentDir(const std::string& path);
  // Text before the last "/", trimmed; "/" for an item at the root; empty
  // when there is no separator.
  static std::wstring getParentPath(const std::wstring& path);
  static std::string getParentPath(const std::string& path);
  // The last component; empty for a path ending in "/".
  static std::wstring getFileName(const std::wstring& path);
  static std::string getFileName(const std::string& path);
  // Empty for an existing folder, else getFileName.
  static std::wstring getFileNameIfFile(const std::wstring& path);
  // Drive (always empty here), folder with its trailing "/", name and
  // extension (from the last '.' of the last component on).
  static void splitPath(const std::wstring& path, std::wstring& drive, std::wstring& dir, std::wstring& name,
                        std::wstring& ext);
  // folder + "/" + MD5 of the target's UTF-16LE bytes + "_DL_tmp"; empty for an empty target.
  static std::wstring makeDownloadTempPath(const std::wstring& folder, const std::wstring& target);
  // The path with "_冲突文件_" and the local time stamp put before the last
  // '.' of its file name (appended when the name has none).
  static std::wstring makeConflictName(const std::wstring& path);
  // folder + "/" + the path relative to root, with "/" as "_-_" and ':' as "=-=".
  static std::wstring flattenPath(const std::wstring& path, const std::wstring& root, const std::wstring& folder);
  static std::wstring getModuleDir();   // the program folder
  static std::wstring getAppDataDir();  // the user's configuration folder
  // Appends every file and folder below `folder` (and the folder itself, last,
  // after everything inside it) to the lists; links are listed as files.
  static void listTree(const std::wstring& folder, std::vector<std::wstring>& folders,
                       std::vector<std::wstring>& files);
  // True when every component of a server path (after an optional leading
  // "/") is a plain name: not empty, not "." or "..", no NUL. The empty text
  // and "/" alone are not. Every path from the server passes this test
  // before it is joined onto a local folder.
  static bool isCleanServerPath(const std::string& path);
  // A server "privilege" member as text: an array's words joined with "|" in
  // array order, a single text as it is, anything else empty.
  static std::string privilegeText(const Json::Value& privilege);
  // Turns a server reply's "files" array into records below root, appended
  // to mapB by id; both maps are emptied first. Entries whose path is not a
  // clean relative path are skipped and logged.
  static void parseFileList(FileInfoMap& mapA, FileInfoMap& mapB, const std::string& root, const Json::Value& reply);
};
