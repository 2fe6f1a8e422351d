// ImpNetControl: creating, deleting and renaming entries of the user's
// server space ("/files/create", "/files/delete", "/files/rename").
//
// A server path may use "/" or "\" and may begin with either; it is sent as
// "path=/" followed by the URL-encoded path without its leading separators.
#include "transfer/imp_net_control.h"

#include "shared/encode_util.h"
#include "shared/string_util.h"
#include "transfer/setting.h"

namespace {

// Names and paths here come from the disk and the sync records, not from a
// person's typing: they keep their blanks ("dir " and "dir" are two names)
// and lose only line ends at their ends. A name of blanks only counts as empty.
const char* const kLineEnds = "\r\n";

bool isBlank(const std::string& text) { return text.find_first_not_of(" \r\n") == std::string::npos; }

// The name trim; an empty text for a name of blanks only.
std::string nameTrim(const std::string& name) {
  const std::string out = StringUtil::trim(name, kLineEnds);
  return isBlank(out) ? std::string() : out;
}

// The name trim, then the leading separators dropped and every "\" turned
// into "/". False for an empty path, or one made only of blanks and
// separators, which would name the user's whole space.
bool pathTrim(const std::string& path, std::string& out) {
  out = nameTrim(path);
  // Blanks and separators alone name no entry (at most the space root).
  if (out.find_first_not_of(" \r\n\\/") == std::string::npos) return false;
  out = StringUtil::trim(out, "\\/", true, false);
  out = StringUtil::replaceAll(out, "\\", "/");
  return !out.empty();
}

// The create-by-path trim: line ends and separators off both ends, "\" -> "/";
// an empty text when only blanks and separators are left.
std::string wideTrim(const std::string& text) {
  std::wstring wide = StringUtil::trim(EncodeUtil::utf8ToWide(text), std::wstring(L"\r\n\\/"));
  wide = StringUtil::replaceAll(wide, L"\\", L"/");
  const std::string out = EncodeUtil::wideToUtf8(wide);
  // Blanks between separators name nothing either.
  return out.find_first_not_of(" \r\n/") == std::string::npos ? std::string() : out;
}

std::string enc(const std::string& text) { return EncodeUtil::urlEncode(text); }
std::string num(int64_t value) { return StringUtil::int64ToString(value); }
std::string url(const char* endpoint) { return ApiBaseUrl.get() + endpoint; }

}  // namespace

int ImpNetControl::createFolderByPath(const std::string& parentPath, const std::string& name, std::string* reply) {
  LastErrorInfo.clear();
  const std::string parent = wideTrim(parentPath);
  const std::string folderName = wideTrim(name);
  if (folderName.empty()) {
    const std::string message = "path name is empty";
    const int code = refuse(message);
    ErrorInfo failure;
    failure.code = code;
    failure.msg = message;
    if (reply) *reply = failure.toJson();
    return code;
  }
  const std::string body = "name=" + enc(folderName) + "&" + "type=" + boolToDigit(0) + "&" + "path=/" + enc(parent);
  return request(url("/files/create"), body, reply);
}

namespace {

// The create by parent id of a folder (isFile 0) or a file (isFile 1).
int createById(int64_t parentId, const std::string& name, int isFile, std::string* reply) {
  LastErrorInfo.clear();
  const std::string trimmed = nameTrim(name);
  if (trimmed.empty()) return ImpNetControl::refuse("new name is empty");
  if (parentId < 0) return ImpNetControl::refuse("parent fileid is invalid");
  const std::string body = "parentid=" + num(parentId) + "&" + "name=" +
                           enc(StringUtil::replaceAll(trimmed, "\\", "/")) + "&" + "type=" + boolToDigit(isFile);
  return ImpNetControl::request(url("/files/create"), body, reply);
}

}  // namespace

int ImpNetControl::createFolder(int64_t parentId, const std::string& name, std::string* reply) {
  return createById(parentId, name, 0, reply);
}

int ImpNetControl::createFile(int64_t parentId, const std::string& name, std::string* reply) {
  return createById(parentId, name, 1, reply);
}

int ImpNetControl::deleteFileByPath(const std::string& path, std::string* reply) {
  LastErrorInfo.clear();
  std::string trimmed;
  if (!pathTrim(path, trimmed)) return refuse("fileid is invalid");
  return request(url("/files/delete"), "path=/" + enc(trimmed), reply);
}

int ImpNetControl::deleteFile(int64_t fileId, std::string* reply) {
  LastErrorInfo.clear();
  if (fileId <= 0) return refuse("fileid is invalid");
  return request(url("/files/delete"), "fileid=" + num(fileId), reply);
}

int ImpNetControl::deleteFileByInfo(const FileInfo& info, std::string* reply) {
  LastErrorInfo.clear();
  if (info.file_id > 0) return request(url("/files/delete"), "fileid=" + num(info.file_id), reply);
  std::string trimmed;
  if (!pathTrim(info.file_path, trimmed)) return refuse("fileid or path is invalid");
  return request(url("/files/delete"), "path=/" + enc(trimmed) + "&" + "type=" + boolToDigit(info.type), reply);
}

int ImpNetControl::renameFileByPath(const std::string& oldPath, const std::string& newName, std::string* reply) {
  LastErrorInfo.clear();
  const std::string name = nameTrim(newName);
  if (name.empty()) return refuse("new name is empty");
  std::string trimmed;
  if (!pathTrim(oldPath, trimmed)) return refuse("old path or fileid is invalid");
  return request(url("/files/rename"), "path=/" + enc(trimmed) + "&" + "newname=" + enc(name) + "&", reply);
}

int ImpNetControl::renameFile(int64_t fileId, const std::string& newName, std::string* reply) {
  LastErrorInfo.clear();
  const std::string name = nameTrim(newName);
  if (name.empty()) return refuse("new name is empty");
  if (fileId <= 0) return refuse("fileid is invalid");
  return request(url("/files/rename"), "fileid=" + num(fileId) + "&" + "newname=" + enc(name), reply);
}

int ImpNetControl::renameFileByInfo(const FileInfo& info, const std::string& newName, std::string* reply) {
  LastErrorInfo.clear();
  const std::string name = nameTrim(newName);
  if (name.empty()) return refuse("new name is empty");
  if (info.file_id > 0) {
    return request(url("/files/rename"), "fileid=" + num(info.file_id) + "&" + "newname=" + enc(name), reply);
  }
  std::string trimmed;
  if (!pathTrim(info.file_path, trimmed)) return refuse("old path or fileid is invalid");
  return request(url("/files/rename"), "path=/" + enc(trimmed) + "&" + "newname=" + enc(name) + "&", reply);
}
