/*
 * Reads the installed version from version.ini in the module folder, asks the server for the
 * newest version and its update address, and keeps the version the user chose to skip. Two
 * comparisons coexist. parseVersion and compareVersion need exactly four decimal parts, each
 * within int32. isNewerVersionText, used by hasNewVersion, cuts the first three parts at dots and
 * takes the rest as the fourth, so it can decide on a text parseVersion refuses. getServerVersion
 * falls back to the local version whenever no request can be made or the reply is unusable, and it
 * replaces updateUrl_ only on a usable reply.
 */
#include "imp_version_manager.h"

#include <climits>

#include "imp_param_manager.h"
#include "include/i_net_util.h"
#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/ini_handler.h"
#include "shared/string_util.h"

namespace {

// Reported when version.ini gives no version: the first for type 0, the second for any other type.
const char* const kDefaultVersion = "2.0.0.0";
const char* const kDefaultToolVersion = "1.0.0.1";

// True for an empty text as well.
bool allDigits(const std::string& s) { return s.find_first_not_of("1234567890") == std::string::npos; }

// A whole decimal number that fits 32 bits; an empty text is 0.
bool readNumber(const std::string& s, int64_t& value) {
  // Texts of more than ten digits are refused before converting. A ten-digit text can still exceed
  // INT32_MAX, e.g. "4294967295" gives false. An empty part reads as 0.
  if (!allDigits(s) || s.size() > 10) return false;
  value = s.empty() ? 0 : StringUtil::toInt64(s);
  return value <= INT32_MAX;
}

bool isWebUrl(const std::string& url) {
  const std::string lower = StringUtil::toLower(url);
  return (lower.compare(0, 7, "http://") == 0 && lower.size() > 7) ||
         (lower.compare(0, 8, "https://") == 0 && lower.size() > 8);
}

}  // namespace

VersionNumber parseVersion(const std::string& text) {
  VersionNumber v;
  const auto pieces = StringUtil::split(text, ".");
  // Any other count, e.g. "3.0" or "2.0.0.1.5", returns the default with valid false. "2.0..1" has
  // four parts, and its empty part reads as 0.
  if (pieces.size() != 4) return v;
  int64_t n[4];
  for (int i = 0; i < 4; ++i)
    if (!readNumber(pieces[i], n[i])) return v;
  v.major = static_cast<int32_t>(n[0]);
  v.minor = static_cast<int32_t>(n[1]);
  v.build = static_cast<int32_t>(n[2]);
  v.revision = static_cast<int32_t>(n[3]);
  v.valid = true;
  return v;
}

int compareVersion(const VersionNumber& a, const VersionNumber& b) {
  const int32_t x[4] = {a.major, a.minor, a.build, a.revision};
  const int32_t y[4] = {b.major, b.minor, b.build, b.revision};
  for (int i = 0; i < 4; ++i) {
    if (x[i] < y[i]) return 1;
    if (x[i] > y[i]) return -1;
  }
  return 0;
}

bool isNewerVersionText(const std::string& localText, const std::string& serverText) {
  std::string local = localText;
  std::string server = serverText;
  auto part = [](const std::string& s, int64_t& value) {
    return readNumber(StringUtil::trim(s, " \r\n"), value);
  };
  for (int i = 0; i < 3; ++i) {
    const auto l = local.find('.');
    const auto s = server.find('.');
    if (l == std::string::npos || s == std::string::npos) return false;
    int64_t lv, sv;
    if (!part(local.substr(0, l), lv) || !part(server.substr(0, s), sv)) return false;
    if (sv > lv) return true;
    if (lv > sv) return false;
    local.erase(0, l + 1);
    server.erase(0, s + 1);
  }
  int64_t lv, sv;
  if (!part(local, lv) || !part(server, sv)) return false;
  // Equal last parts give false.
  return sv > lv;
}

// Empty when the module folder is unknown, and callers then skip the file.
std::wstring ImpVersionManager::versionFilePath() const {
  const std::wstring dir = FileFolderUtil::getModuleDir();
  if (dir.empty()) return std::wstring();
  return dir + L"/version.ini";
}

std::string ImpVersionManager::getLocalVersion() {
  const std::wstring path = versionFilePath();
  if (!path.empty()) {
    IniHandler ini;
    std::string value;
    // An empty value counts as missing and falls to the default.
    if (ini.loadFile(path) && ini.getValue("version", "version", "", value) && !value.empty()) return value;
  }
  return type_ == 0 ? kDefaultVersion : kDefaultToolVersion;
}

std::string ImpVersionManager::getServerVersion() {
  std::string result = getLocalVersion();
  // Type 1 asks for "windowstool"; every other type asks for "windows".
  const std::string typeName = type_ == 1 ? "windowstool" : "windows";
  IParamManager* params = ImpParamManager::getInstance();
  // Without a net object or param store, no request is made and the local version comes back.
  if (!net_ || !params) return result;

  const std::string url = serverUrl_ + "/orvanta/index.php?r=api/url/update";
  const std::string query = "type=" + typeName;
  std::string reply;
  reply.reserve(400);
  // Only the value "1" selects https; anything else uses plain http.
  if (params->getParamString(PARAM_HTTPS) == "1") net_->httpsGet(url, query, &reply, "");
  else net_->httpGet(url, query, &reply);

  Json::Value v;
  if (!reply.empty() && EncodeUtil::getJsonValue(reply, v) && v.isObject() && v["url"].isString() &&
      v["version"].isString()) {
    // Only a web address is handed on to be opened; any other reply is unusable.
    if (isWebUrl(v["url"].asString())) {
      // Address and version are taken together. A reply with a non-web address leaves the result
      // at the local version and keeps the earlier updateUrl_.
      updateUrl_ = v["url"].asString();
      result = v["version"].asString();
    }
  }
  net_->freeString(&reply);
  return result;
}

// Each call reads version.ini twice and queries the server once, and may replace updateUrl_.
bool ImpVersionManager::hasNewVersion() { return isNewerVersionText(getLocalVersion(), getServerVersion()); }

int ImpVersionManager::freeString(std::string& text) {
  std::string().swap(text);
  return 0;
}

std::wstring ImpVersionManager::ignoreFilePath() const { return ImpParamManager::productDir() + L"/version.ini"; }

// The skipped version is the user's choice: it is kept with the user's
// settings, never in the program folder, which is not the user's to write.
bool ImpVersionManager::setIgnoreVersion(const char* version) {
  // A null pointer becomes an empty text, which parseVersion refuses.
  const std::string text = version ? version : "";
  if (!parseVersion(text).valid) return false;
  const std::wstring path = ignoreFilePath();
  // The folder and an empty file are made first, because loadFile is called on the path.
  if (!ImpParamManager::makeSettingsFolder(ImpParamManager::productDir())) return false;
  if (!FileFolderUtil::pathExists(path) && !FileFolderUtil::createEmptyFile(path)) return false;
  IniHandler ini;
  // The accounts test expects this file to end up with mode 0600.
  ini.setPrivate(true);
  if (!ini.loadFile(path)) return false;
  // The section follows type_: "orva" for 0, "ovview" otherwise.
  if (!ini.setValue(ignoreSection(), "ignore_version", text)) return false;
  return ini.saveFile(path);
}

std::string ImpVersionManager::readIgnoreVersion(const std::wstring& path) const {
  IniHandler ini;
  std::string value;
  // An empty path, an unloadable file or a missing key each give "".
  if (path.empty() || !ini.loadFile(path) || !ini.getValue(ignoreSection(), "ignore_version", "", value)) return "";
  return value;
}

// A version skipped before the choice moved to the user's settings was kept
// in the program folder's version.ini: it still counts until the user skips
// another one; that file is only read.
void ImpVersionManager::getIgnoreVersion(std::string& out) {
  out = readIgnoreVersion(ignoreFilePath());
  // An empty value in the user's file also falls through to the program folder's file.
  if (out.empty()) out = readIgnoreVersion(versionFilePath());
}

bool ImpVersionManager::getUnignoredNewVersion(std::string& out) {
  out.clear();
  std::string ignored;
  getIgnoreVersion(ignored);
  const VersionNumber ign = parseVersion(ignored);
  const VersionNumber local = parseVersion(getLocalVersion());
  const std::string serverText = getServerVersion();
  const VersionNumber server = parseVersion(serverText);
  // An unparsable server version never counts as new.
  if (!server.valid) return false;
  if (ign.valid && compareVersion(ign, server) != 1) return false;
  // An invalid local or skipped version sets no limit.
  if (local.valid && compareVersion(local, server) != 1) return false;
  out = serverText;
  return true;
}

bool ImpVersionManager::isServerNewer() {
  const VersionNumber local = parseVersion(getLocalVersion());
  const VersionNumber server = parseVersion(getServerVersion());
  // An unparsable local version lets any valid server version count as newer.
  return server.valid && (!local.valid || compareVersion(local, server) == 1);
}
