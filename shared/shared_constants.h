#pragma once
// The named text constants every module shares, and the module globals. The
// constants have internal linkage, so each compiled file holds its own copy.
#include <string>

class LogWriter;

namespace SharedConstants {

static const std::string MD5_EMPTY = "d41d8cd98f00b204e9800998ecf8427e";
static const std::string STR_MINUS_ONE = "-1";
static const std::string RESULT_FAILURE = "failure";
static const std::string RESULT_SUCCESS = "success";
static const std::string PATH_NOT_EXIST = "path_not_exist";
static const std::string KEY_RESULT = "result";
static const std::string KEY_RAND = "rand";
static const std::string EMPTY_POST_DATA = "empty_data = 1";
static const std::string DL_TMP_SUFFIX = "_DL_tmp";
static const std::wstring DL_TMP_SUFFIX_W = L"_DL_tmp";
static const std::string DL_BLOCK_EXT = ".DLBLO";
static const std::string ACTION_CREATE = "create";
static const std::string ACTION_MODIFY = "modify";
static const std::string ACTION_DELETE = "delete";
static const std::string ACTION_RENAME = "rename";
static const std::string ACTION_CONFLICT = "conflict";
static const std::string PRIV_DOWNLOAD = "download";
static const std::string PRIV_UPLOAD = "upload";
static const std::string PRIV_CREATE = "create";
static const std::string PRIV_DELETE = "delete";
static const std::string PRIV_RENAME = "rename";
static const std::string SIDE_LOCAL = "local";
static const std::string SIDE_SERVER = "server";
static const std::string SIDE_LOCAL_DB = "localDB";
static const std::string STATUS_DELETED = "2";
static const std::wstring FOLDER_MY_FILES = L"我的文件";
static const std::wstring FOLDER_RECEIVED_SHARES = L"我接收的共享";
static const std::wstring FOLDER_GROUP_FILES = L"组文件";
static const std::string NOTIFY_TRAY_MSG = "tray_msg";
static const std::string NOTIFY_UI_EVENT = "ui_event";
static const std::string KEY_EVENT_ID = "event_id";

}  // namespace SharedConstants

using namespace SharedConstants;

// The module's writer for the logger "utilmethod", shared by the routines of
// the shared utilities. One per module (hidden symbols keep it so).
LogWriter& utilLog();
#define g_util_log (utilLog())

// The installation's 30-character key of the enciphered settings values. It
// is an installation setting: created once with random printable characters
// in a file readable only by the user ($XDG_CONFIG_HOME/orvanta/crypt.key, or
// the file named by ORVA_CRYPT_KEY_FILE), and read by every module; an
// existing file that others may read is narrowed to 0600 when it is loaded
// (its folder to 0700 when the user owns it and it is not sticky). An
// empty text when the file can neither be read nor created.
const std::string& cryptKey();
#define g_crypt_key (cryptKey())
