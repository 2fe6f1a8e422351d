/*
 * Builds and reads the block-state INI of a block download. createBlockFile asks the server for
 * the block list through getFileBlocksInfo, clears the state file, writes the fileinfo section and
 * one section per block with state "0", then saves once. loadBlockFile reads an existing file
 * back, checks its file_md5, and splits the blocks into done and pending maps while summing the
 * done bytes. The INI object is borrowed from BlockIniList through bindIni and held until the
 * destructor releases it.
 */
#include "transfer/fl_file_block.h"

#include <limits>
#include <vector>

#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/string_util.h"
#include "transfer/curl_http_client.h"
#include "transfer/download_log.h"
#include "transfer/setting.h"
#include "transfer/transfer_globals.h"

namespace {

constexpr int kFileIdError = 7556;     // FL_DOWNLOAD_FILEID_ERROR
constexpr int kParseBlockError = 7565;  // FL_DOWNLOAD_PARSE_BLOCK_ERROR

// A JSON member that must be a whole number.
bool readInteger(const Json::Value& v, int64_t& out) {
  if (!v.isIntegral()) return false;
  out = v.asInt64();
  return true;
}

}  // namespace

bool getFileBlocksInfo(int64_t fileId, Json::Value& reply, int& err) {
  err = 0;
  // Id 0 is refused before any request is sent.
  if (fileId == 0) {
    err = kFileIdError;
    DL_LOG_ERROR("ERROR:FL_DOWNLOAD_FILEID_ERROR");
    return false;
  }
  const std::string url = ApiBaseUrl.get() + "/blocks/meta";
  // For id 42 the body reads fileid=42&version=current; the headers are built from its byte
  // length.
  const std::string body = "fileid=" + StringUtil::int64ToString(fileId) + "&" + "version=current";
  DL_LOG_DEBUG("body = " << body);
  std::vector<std::string> headers;
  buildRequestHeaders(body.size(), headers);
  CurlHttpClient client;
  // The transfers go through the user's proxy; the look-up must reach the
  // server the same way.
  loadProxyOptions(client);
  std::string text;
  // A non-zero code from postBySetting reaches the caller unchanged.
  err = postBySetting(client, url, body, headers, text);
  if (err != 0) {
    DL_LOG_ERROR("get_http Error!");
    return false;
  }
  DL_LOG_DEBUG("blocks_json_str =" << text);
  int code = 0;
  std::string message;
  if (!checkDownloadReply(text, reply, &code, &message)) {
    err = kParseBlockError;
    DL_LOG_ERROR("FL_DOWNLOAD_PARSE_BLOCK_ERROR");
    return false;
  }
  return true;
}

FileBlock::~FileBlock() {
  // heldPath is set only when bindIni got an object, so only a held entry is released; the INI
  // object belongs to the list and is not freed here.
  if (!heldPath.empty()) BlockIniList::getInstance()->releaseIni(heldPath);
  iniFile = nullptr;
}

void FileBlock::bindIni(const std::wstring& path) {
  // The first object bound stays: a later call, even for another path, changes nothing.
  if (iniFile != nullptr) return;
  iniFile = BlockIniList::getInstance()->acquireIni(path);
  if (iniFile != nullptr) heldPath = path;
}

bool FileBlock::createBlockFile(int64_t fileId, const std::string& localPath, const std::string& tempPath,
                                const std::string& statePathText, int64_t fileSize, const std::string& fileMd5) {
  statePath = EncodeUtil::utf8ToWide(statePathText);
  statePathUtf8 = statePathText;
  bindIni(statePath);
  // The object from the list may already be open; it is opened only when it is not.
  if (iniFile == nullptr || (!iniFile->isOpen() && !iniFile->open(statePathText))) {
    DL_LOG_ERROR("ERROR:Open block file Error!");
    return false;
  }
  // A new state file: nothing of an earlier one survives.
  iniFile->clear();
  pendingBlocks.clear();
  doneBlocks.clear();
  doneBytes = 0;
  blockCount = 0;

  Json::Value reply;
  int err = 0;
  // The server is asked after the clear, so a failed request leaves the in-memory state empty;
  // nothing is saved.
  if (!getFileBlocksInfo(fileId, reply, err)) {
    DL_LOG_ERROR("ERROR:getFileBlocksInfo");
    return false;
  }
  const Json::Value& info = reply["blockinfo"];
  // An absent or null blockinfo means zero blocks and writes block_count 0, a file that
  // loadBlockFile refuses since it needs a count above 0.
  if (!info.isArray() && !info.isNull()) {
    DL_LOG_ERROR("ERROR:getFileBlocksInfo");
    return false;
  }
  const int64_t n = info.isArray() ? static_cast<int64_t>(info.size()) : 0;

  const std::pair<const char*, std::string> fileinfo[] = {
      {"file_id", StringUtil::int64ToString(fileId)},
      {"temp_filename", tempPath},
      {"file_name", localPath},
      {"file_size", StringUtil::int64ToString(fileSize)},
      {"file_md5", fileMd5},
      {"block_count", StringUtil::int64ToString(n)},
  };
  for (const auto& kv : fileinfo) {
    if (!iniFile->setValue("fileinfo", kv.first, kv.second, std::string())) {
      DL_LOG_ERROR("ERROR:set block.ini value!");
      return false;
    }
  }
  BlockIniList::getInstance()->touch(statePath);

  int64_t offset = 0;
  for (Json::ArrayIndex i = 0; i < static_cast<Json::ArrayIndex>(n); ++i) {
    const Json::Value& e = info[i];
    BlockRecord record;
    // index is the block's position in the reply and names its section (block0, block1, ...);
    // svr_index is the server's own number.
    record.index = i;
    // A block the transfer cannot hold in one buffer, or one whose numbers
    // are not whole numbers, makes the block list unusable.
    if (!e.isObject() || !readInteger(e["index"], record.svr_index) || !readInteger(e["size"], record.size) ||
        record.size < 0 || record.size > std::numeric_limits<uint32_t>::max()) {
      DL_LOG_ERROR("ERROR:getFileBlocksInfo");
      return false;
    }
    record.adler32 = e["adler32"].isString() ? e["adler32"].asString() : std::string();
    record.md5 = e["md5"].isString() ? e["md5"].asString() : std::string();
    // Offsets are running sums of the sizes in reply order: sizes 100, 50, 70 give offsets 0, 100,
    // 150.
    record.offset = offset;
    record.state = "0";
    pendingBlocks[record.index] = record;
    const std::string section = "block" + StringUtil::int64ToString(record.index);
    const std::pair<const char*, std::string> keys[] = {
        {"block_adler32", record.adler32},
        {"block_md5", record.md5},
        {"block_offset", StringUtil::int64ToString(record.offset)},
        {"block_size", StringUtil::int64ToString(record.size)},
        {"block_svr_index", StringUtil::int64ToString(record.svr_index)},
        {"block_state", "0"},
    };
    for (const auto& kv : keys) {
      if (!iniFile->setValue(section, kv.first, kv.second, std::string())) {
        DL_LOG_ERROR("ERROR:set block.ini value!");
        return false;
      }
    }
    offset += record.size;
  }
  // blockCount is set only when every block is written, so a failed build reports 0 blocks while
  // pendingBlocks may hold those read so far.
  blockCount = n;
  iniFile->save();
  BlockIniList::getInstance()->touch(statePath);
  return true;
}

bool FileBlock::loadBlockFile(const std::wstring& path, const std::string& fileMd5) {
  statePath = path;
  pendingBlocks.clear();
  doneBlocks.clear();
  doneBytes = 0;
  blockCount = 0;
  // An empty expected MD5 is refused, so no state file is ever matched against an empty text.
  if (!FileFolderUtil::pathExists(path) || fileMd5.empty()) {
    DL_LOG_ERROR("ERROR:block file is not exist!");
    return false;
  }
  statePathUtf8 = EncodeUtil::wideToUtf8(path);
  bindIni(statePath);
  if (iniFile == nullptr || (!iniFile->isOpen() && !iniFile->open(path))) {
    DL_LOG_ERROR("ERROR:Open and Load block file Error!");
    return false;
  }
  std::string value;
  if (!iniFile->getValue(value, "fileinfo", "file_md5", std::string())) {
    DL_LOG_ERROR("ERROR:block file get 'file_md5' Error!");
    return false;
  }
  // A different MD5 is logged only at debug level, as an expected outcome rather than an error.
  if (value != fileMd5) {
    DL_LOG_DEBUG("Block file md5 changed!");
    return false;
  }
  if (!iniFile->getValue(value, "fileinfo", "block_count", std::string())) {
    DL_LOG_ERROR("ERROR:block file get 'block_count' Error!");
    return false;
  }
  const int64_t count = StringUtil::toInt64(value);
  // A count of 0 or below fails without a log entry.
  if (count <= 0) return false;

  // Each number must be a whole decimal that fits the file; anything else
  // makes the state file unusable (the caller makes a new one).
  auto readNumber = [&](const std::string& section, const char* key, int64_t& out) {
    std::string text;
    if (!iniFile->getValue(text, section, key, std::string())) {
      DL_LOG_ERROR("ERROR:Loading block file get '" << key << "' Error!");
      return false;
    }
    // The text must be digits or '-' and survive a round trip: "007" becomes 7, prints as "7" and
    // is refused; "-5" passes here and is refused by the range check below.
    if (text.empty() || text.find_first_not_of("0123456789-") != std::string::npos ||
        StringUtil::int64ToString(StringUtil::toInt64(text)) != text) {
      DL_LOG_ERROR("ERROR:Loading block file '" << key << "' is not a number!");
      return false;
    }
    out = StringUtil::toInt64(text);
    return true;
  };
  auto readText = [&](const std::string& section, const char* key, std::string& out) {
    if (iniFile->getValue(out, section, key, std::string())) return true;
    DL_LOG_ERROR("ERROR:Loading block file get '" << key << "' Error!");
    return false;
  };

  for (int64_t i = 0; i < count; ++i) {
    const std::string section = "block" + StringUtil::int64ToString(i);
    BlockRecord record;
    record.index = i;
    // The reads stop at the first missing or bad key, so one bad block makes the whole file fail.
    if (!readText(section, "block_state", record.state) ||
        !readNumber(section, "block_svr_index", record.svr_index) ||
        !readNumber(section, "block_offset", record.offset) || !readNumber(section, "block_size", record.size) ||
        !readText(section, "block_md5", record.md5) || !readText(section, "block_adler32", record.adler32)) {
      return false;
    }
    if (record.offset < 0 || record.size < 0 || record.size > std::numeric_limits<uint32_t>::max()) {
      DL_LOG_ERROR("ERROR:Loading block file: block " << i << " is out of range!");
      return false;
    }
    // Only exactly "1" is done; any other state, even empty, is pending. doneBytes sums done
    // sizes: done blocks of 100 and 70 give 170.
    if (record.state == "1") {
      doneBytes += record.size;
      doneBlocks[i] = record;
    } else {
      pendingBlocks[i] = record;
    }
  }
  blockCount = count;
  BlockIniList::getInstance()->touch(statePath);
  return true;
}

bool FileBlock::setValue(const std::string& section, const std::string& key, const std::string& value) {
  if (iniFile == nullptr) return false;
  BlockIniList::getInstance()->touch(statePath);
  return iniFile->setValue(section, key, value, std::string());
}

bool FileBlock::saveBlockFile() {
  if (iniFile == nullptr) return false;
  BlockIniList::getInstance()->touch(statePath);
  DL_LOG_DEBUG(statePathUtf8 << ",FileBlock::saveBlockFile");
  return iniFile->save();
}

bool FileBlock::closeBlockFile() {
  // Without a bound INI object there is nothing to close, which counts as success.
  if (iniFile == nullptr) return true;
  BlockIniList::getInstance()->touch(statePath);
  DL_LOG_DEBUG(statePathUtf8 << ",FileBlock::closeBlockFile");
  return iniFile->close();
}
