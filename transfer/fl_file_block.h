#pragma once
// FileBlock: the block-state file of one block download. It asks the server
// for the file's block list ("/blocks/meta"), writes a new state file from it
// with every block "0", reads an existing one back, marks blocks done and
// saves them one at a time, and hands the block lists to the download thread.
//
// The state file is an INI text shared through BlockIniList:
//   [fileinfo]  file_id, temp_filename, file_name, file_size, file_md5, block_count
//   [blockN]    block_adler32, block_md5, block_offset, block_size,
//               block_svr_index, block_state ("1" written, else not yet)
// The offsets are computed here from the sizes in the server's order.
//
// While a FileBlock has its INI object it holds it in the list, so the list's
// idle purge leaves the file alone until the FileBlock is destroyed.
#include <cstdint>
#include <map>
#include <string>

#include <json/json.h>

#include "transfer/block_ini_list.h"

struct _ThreadPara;

// The "/blocks/meta" request: true with the checked reply in `reply`; else
// `err` holds 7556 (id 0), the HTTP client's code or 7565 (reply check).
bool getFileBlocksInfo(int64_t fileId, Json::Value& reply, int& err);

class FileBlock {
 public:
  FileBlock() = default;
  ~FileBlock();
  FileBlock(const FileBlock&) = delete;
  FileBlock& operator=(const FileBlock&) = delete;

  // Writes a new state file for the download (fields used: fileId,
  // localPath, tempPath, statePath, fileSize, md5) with every block "0".
  bool createBlockFile(const _ThreadPara& para);
  bool createBlockFile(int64_t fileId, const std::string& localPath, const std::string& tempPath,
                       const std::string& statePathUtf8, int64_t fileSize, const std::string& fileMd5);
  // Reads an existing state file made for the file MD5 `fileMd5`.
  bool loadBlockFile(const std::wstring& statePath, const std::string& fileMd5);
  // Sets one value in memory; saveBlockFile writes the file.
  bool setValue(const std::string& section, const std::string& key, const std::string& value);
  bool saveBlockFile();
  // Closes the file without saving.
  bool closeBlockFile();

  std::map<int64_t, BlockRecord> getPendingBlocks() const { return pendingBlocks; }
  std::map<int64_t, BlockRecord> getDoneBlocks() const { return doneBlocks; }
  int64_t getDoneBytes() const { return doneBytes; }
  int64_t getBlockCount() const { return blockCount; }
  const std::wstring& getStatePath() const { return statePath; }

 private:
  // Takes the INI object of `path` from the list (held) when none is kept.
  void bindIni(const std::wstring& path);

  std::string statePathUtf8;
  std::map<int64_t, BlockRecord> pendingBlocks;
  std::map<int64_t, BlockRecord> doneBlocks;
  IniFile* iniFile = nullptr;  // borrowed from BlockIniList, held while kept
  int64_t doneBytes = 0;
  int64_t blockCount = 0;
  std::wstring statePath;
  std::wstring heldPath;  // the list entry this object holds
};
