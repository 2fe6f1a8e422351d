// The handler's hooks around the engine's own local changes: they keep the
// file watcher from reporting the change as the user's, bring the file rows
// up to date and tell the user.
#include "synccore/file_op_hooks.h"

#include <json/json.h>

#include "include/i_file_monitor.h"
#include "include/i_local_store.h"
#include "shared/common_method_util.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"
#include "synccore/sync_hooks.h"

using file_sync_detail::fileSyncLog;

namespace {

// The text as an object; anything else counts as a text that does not parse.
bool parseObject(const std::string& json, Json::Value& out) {
  // A text that parses to an array, a number or any other non-object fails just as malformed text
  // does, so each hook rejects it.
  return EncodeUtil::getJsonValue(json, out) && out.isObject();
}

// A member that is there but holds a JSON null counts as absent.
bool present(const Json::Value& v, const char* key) { return v.isMember(key) && !v[key].isNull(); }

// Results such as RESULT_SUCCESS are compared without regard to case.
bool sameWord(const std::string& a, const std::string& b) { return StringUtil::toLower(a) == StringUtil::toLower(b); }

// A path member exactly as sent: blanks belong to names.
std::string pathText(const Json::Value& v) { return v.isString() ? v.asString() : EncodeUtil::jsonToString(v, ""); }

// The path member through UTF-16 and back, as every hook hands it on.
std::wstring widePath(const Json::Value& v) { return EncodeUtil::utf8ToWide(pathText(v["file_path"])); }

// The notice carries the message id, text, UTF-8 path and current time. A size is added only when
// a pointer is given, so some notices send an empty size and others send none.
void trayNotice(int id, const char* msg, const std::wstring& path, const std::string* size) {
  StringMap fields{{"type", NOTIFY_TRAY_MSG},
                   {"msg_id", std::to_string(id)},
                   {"msg", msg},
                   {"file_path", EncodeUtil::wideToUtf8(path)},
                   {"msg_time", CommonMethodUtil::getCurrentTimeString()}};
  if (size != nullptr) fields["size"] = *size;
  FileSyncUtil::sendNotification(fields);
}

void debugLine(const std::string& text) {
  // This is checked first so the text is not put into a stream when debug logging is off; every
  // line is logged with this helper's own line and file.
  if (!fileSyncLog().isDebugEnabled()) return;
  LogStream line;
  line << text;
  fileSyncLog().debug(line, __LINE__, __FILE__);
}

// Routes three of the events to the free functions below. The calls use :: because the method
// names match, and an unqualified call would recurse into the method itself.
class FileOpHooks final : public SyncHandlerHooks {
 public:
  void onBeforeLocalChange(const std::string& json) override { ::onBeforeLocalChange(json); }
  void onAfterDelete(const std::string& json) override { ::onAfterDelete(json); }
  void onAfterCreateServerDir(const std::string& json) override { ::onAfterCreateServerDir(json); }
};

}  // namespace

void onBeforeLocalChange(const std::string& json) {
  Json::Value v;
  // Without a file monitor nothing is ignored. The path goes in as UTF-16, and the after-hooks
  // take it out again through the same conversion.
  if (!parseObject(json, v) || !present(v, "file_path") || m_s_file_monitor_i == nullptr) return;
  m_s_file_monitor_i->addTempIgnorePath(widePath(v));
}

void onAfterCreateDir(const std::string& json) {
  Json::Value v;
  if (!parseObject(json, v) || !present(v, "file_path") || !present(v, "result")) {
    LOG_ERROR(fileSyncLog(), "onAfterCreateDir json: " << json);
    return;
  }
  const std::wstring path = widePath(v);
  // The ignore added by onBeforeLocalChange is lifted whatever the result, so the watcher reports
  // later changes to this path again.
  if (m_s_file_monitor_i != nullptr) m_s_file_monitor_i->removeTempIgnorePath(path);
  if (sameWord(EncodeUtil::jsonToString(v["result"], ""), RESULT_SUCCESS)) {
    trayNotice(8, "创建本地目录成功", path, nullptr);
    ErrorInfo ignored;
    // The created folder's change flags are cleared so it is not taken for a local change; any
    // error is dropped.
    FileSyncUtil::clearFileChangeFlags(EncodeUtil::wideToUtf8(path), ignored);
  } else {
    trayNotice(9, "创建本地目录失败", path, nullptr);
  }
}

void onAfterDelete(const std::string& json) {
  Json::Value v;
  if (!parseObject(json, v) || !present(v, "file_path") || !present(v, "result")) {
    LOG_ERROR(fileSyncLog(), "onAfterDelete json: " << json);
    return;
  }
  const std::wstring path = widePath(v);
  const std::string utf8 = EncodeUtil::wideToUtf8(path);
  const std::string result = EncodeUtil::jsonToString(v["result"], "");
  // Only the text "1" marks a folder; a numeric 1 or a missing member means a file.
  const bool folder = present(v, "isdir") && v["isdir"].isString() && v["isdir"].asString() == "1";
  const bool success = sameWord(result, RESULT_SUCCESS);
  const bool gone = sameWord(result, PATH_NOT_EXIST);
  if (m_s_file_monitor_i != nullptr) m_s_file_monitor_i->removeTempIgnorePath(path);
  // Only an item that is no longer there loses its row: a row dropped for a
  // file that stayed would make it come back as a new upload.
  if (m_s_db_manager_i != nullptr && (success || gone)) {
    int code = 0;
    // The row is found by its UTF-8 path; the result code is not looked at.
    m_s_db_manager_i->deleteItem("ov_cm_file", {{"FILE_PATH", utf8}}, &code);
  }
  // Without a size member the notices report "0".
  const std::string size = present(v, "size") ? EncodeUtil::jsonToString(v["size"], "") : std::string("0");
  ErrorInfo ignored;
  if (success) {
    if (folder) {
      trayNotice(16, "删除本地目录成功", path, nullptr);
      debugLine("delete local dir success, dir:" + utf8 + "\r\n");
      FileSyncUtil::removeSyncOptionOfDir(utf8, 0, ignored);
    } else {
      trayNotice(18, "删除本地文件成功", path, &size);
      debugLine("delete local file success, file:" + utf8 + "\r\n");
    }
  } else if (gone) {
    // An item that is already gone gets no notice, but a folder still loses its sync option, as
    // after a successful delete.
    if (folder) FileSyncUtil::removeSyncOptionOfDir(utf8, 0, ignored);
  } else if (folder) {
    // The folder failure notice sends an empty size, unlike the file notices.
    const std::string empty;
    trayNotice(17, "删除本地目录失败", path, &empty);
    debugLine("delete local dir error, dir:" + utf8 + "\r\n");
  } else {
    trayNotice(19, "删除本地文件失败", path, &size);
    LOG_ERROR(fileSyncLog(), "delete local file error, file:" << utf8 << "\r\n");
  }
}

void onAfterCreateServerDir(const std::string& json) {
  Json::Value v;
  if (!parseObject(json, v) || !present(v, "file") || !v["file"].isObject() || !present(v["file"], "path") ||
      !present(v, "result")) {
    LOG_ERROR(fileSyncLog(), "onAfterCreateServerDir json: " << json);
    return;
  }
  const Json::Value& file = v["file"];
  const std::wstring path = EncodeUtil::utf8ToWide(pathText(file["path"]));
  const std::string utf8 = EncodeUtil::wideToUtf8(path);
  // On failure no row is written; only the notice and the error log follow.
  if (!sameWord(EncodeUtil::jsonToString(v["result"], ""), RESULT_SUCCESS)) {
    trayNotice(13, "创建服务端目录失败", path, nullptr);
    LOG_ERROR(fileSyncLog(), "create server dir error, dir:" << utf8 << "\r\n");
    return;
  }
  FileInfo info;
  info.file_id = StringUtil::toInt64(EncodeUtil::getJsonString(file, "id", "-1"));
  info.file_path = utf8;
  const int64_t type = StringUtil::toInt64(EncodeUtil::getJsonString(file, "type", "-1"));
  // Types outside 0 to 254 become 255, including the default -1 used for a missing member.
  info.type = type < 0 || type > 254 ? 255 : static_cast<uint8_t>(type);
  info.mtime = present(file, "mtime") ? FileFolderUtil::parseTime(EncodeUtil::jsonToString(file["mtime"], "")) : 0;
  info.parent_id = StringUtil::toInt64(EncodeUtil::getJsonString(file, "parent", "-1"));
  info.size = StringUtil::toInt64(EncodeUtil::getJsonString(file, "size", "0"));
  info.owner = EncodeUtil::getJsonString(file, "owner", "");
  info.attribute.clear();
  info.tag.clear();
  info.changed = 0;
  const int area = FileSyncUtil::getSharedType(utf8);
  // A negative shared area becomes 255; any other value is cast to a byte.
  info.shared = area < 0 ? 255 : static_cast<uint8_t>(area);
  // The server's hash becomes the old hash, and the new hash is set from an empty text.
  FileInfo::setHash(info.hash_old, present(file, "hash") ? EncodeUtil::jsonToString(file["hash"], "") : "");
  FileInfo::setHash(info.hash_new, "");
  // Every upload into a folder makes sure of the folders above it; one the
  // server has already was created once, and told then.
  if (!sameWord(EncodeUtil::jsonToString(v["msg"], ""), "exist")) trayNotice(12, "创建服务端目录成功", path, nullptr);
  debugLine("create server dir success, dir:" + utf8 + "\r\n");
  ErrorInfo ignored;
  // The row is written by path; any error is dropped.
  FileSyncUtil::updateFileTableByPath(ignored, info);
}

void onBeforeLocalChangeCallback(const std::string& json, intptr_t context) {
  // A zero context drops the event, and the same holds for the three callbacks below.
  if (context != 0) onBeforeLocalChange(json);
}

void onAfterCreateDirCallback(const std::string& json, intptr_t context) {
  if (context != 0) onAfterCreateDir(json);
}

void onAfterDeleteCallback(const std::string& json, intptr_t context) {
  if (context != 0) onAfterDelete(json);
}

void onAfterCreateServerDirCallback(const std::string& json, intptr_t context) {
  if (context != 0) onAfterCreateServerDir(json);
}

SyncHandlerHooks* fileOpHooksFor(intptr_t context) {
  // One hooks object serves every caller; a zero context gets null instead, matching the callbacks
  // above.
  static FileOpHooks hooks;
  return context != 0 ? &hooks : nullptr;
}
