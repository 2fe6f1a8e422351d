#pragma once
// BlockIniList: the library's one registry of the INI objects of block-state
// files. It hands out one IniFile per state-file path, shared by every user
// of that path, remembers when each path was last used, and at the start of
// each download request closes, forgets and deletes the state files that
// nobody used for more than 100 seconds.
//
// Paths are kept as given: the file system tells letter cases apart, so two
// spellings of a path are two files. A FileBlock that works on a state file
// holds it (acquireIni / releaseIni); the idle purge never takes a held file.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shared/ini_file.h"
#include "shared/locker.h"

// One block of a block-state file; a plain value, copied freely.
struct BlockRecord {
  int64_t index = 0;      // N of the section "blockN", from 0
  int64_t svr_index = 0;  // the server's index of the block (block_svr_index)
  int64_t offset = 0;     // byte offset in the file (block_offset)
  int64_t size = 0;       // length in bytes (block_size)
  std::string adler32;    // weak checksum text from the server (block_adler32)
  std::string md5;        // MD5 text from the server (block_md5)
  std::string state = "0";  // "1" downloaded, anything else not yet (block_state)
};

class BlockIniList {
 public:
  static BlockIniList* getInstance();
  // Closes and frees every listed object and forgets the instance.
  static void releaseInstance();

  // The use time of the path := now.
  void touch(const std::wstring& path);
  // The shared object of the path, opened when its file can be opened.
  IniFile* getIni(const std::wstring& path);
  // As getIni, and counts the caller as a holder until releaseIni: a held
  // object is neither closed nor freed by the purge or removeIni.
  IniFile* acquireIni(const std::wstring& path);
  void releaseIni(const std::wstring& path);
  // Forgets the path: its object, if any, is closed and freed (not while held).
  void removeIni(const std::wstring& path);
  // Closes, forgets and deletes up to 10 files idle for more than 100 seconds.
  void purgeIdle();

  bool setValue(const std::wstring& path, const std::string& section, const std::string& key,
                const std::string& value);
  bool saveIni(const std::wstring& path);
  bool closeIni(const std::wstring& path);
  std::string getFileMd5(const std::wstring& path);
  // Reads every block section of the file into `records`. False when the
  // file cannot be opened, its file_md5 differs from `md5`, its block count
  // is not above 0 or a key is missing. A number that is not a whole decimal
  // throws std::invalid_argument (the records read so far stay in `records`).
  bool loadBlocks(const std::wstring& path, const std::string& md5, std::vector<BlockRecord>& records);
  // Empties the file: all sections dropped and the file rewritten empty.
  bool clearIni(const std::wstring& path);

  // The list lock, for a caller that makes several list operations in one piece.
  void lock() { listLock_.lock(); }
  void unlock() { listLock_.unlock(); }

  // Seconds since 1970 as the list sees them; tests may replace the clock.
  typedef int64_t (*Clock)();
  static void setClock(Clock clock);

  // How many paths are listed, and whether one is (for tests and diagnostics).
  size_t listedCount();
  bool isListed(const std::wstring& path);

 private:
  BlockIniList() = default;
  ~BlockIniList();
  BlockIniList(const BlockIniList&) = delete;
  BlockIniList& operator=(const BlockIniList&) = delete;

  struct Entry {
    IniFile* ini = nullptr;
    int holders = 0;
  };

  // The caller holds the list lock.
  IniFile* getOrCreate(const std::wstring& path);
  IniFile* findOpen(const std::wstring& path);
  bool openIni(IniFile* ini, const std::wstring& path);
  bool isHeld(const std::wstring& path);

  static int64_t now();

  CSLocker listLock_;
  std::map<std::wstring, Entry> iniMap_;
  CSLocker touchLock_;
  std::map<std::wstring, int64_t> useTimes_;
};
