#pragma once
// The server's state: accounts, the file trees, content blocks, unfinished
// uploads and shares in one SQLite file, and the content files in
// <data>/content/<md5>. Every method locks the store; callers that need
// several steps to be atomic hold mutex() around them.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testserver/test_server.h"

struct sqlite3;

namespace testserver {

struct Account {
  int64_t id = 0;
  std::string domain;
  std::string name;
  int kind = 0;  // 0 user, 1 group
  int64_t spaceLimit = 0;
};

struct BlockRow {
  int64_t index = 0;
  int64_t offset = 0;
  int64_t size = 0;
  std::string weak;  // 8 lower-case hex digits
  std::string md5;
};

struct Upload {
  int64_t fileId = 0;
  int64_t owner = 0;
  std::string hash;     // whole-file MD5 announced at the start
  int64_t size = 0;
  std::string plan;     // JSON array of the announced blocks, empty before "/blocks/start"
  int state = 0;        // 0 open, 1 done
};

struct Share {
  int64_t fileId = 0;
  int64_t owner = 0;
  int64_t target = 0;
  int role = 2;
};

// Entry status values kept in the store (1 is internal: a new file whose upload
// has not finished; it is invisible to listings and look-ups).
enum { kStatusPresent = 0, kStatusUploading = 1, kStatusDeleted = 2 };

class Store {
 public:
  Store();
  ~Store();
  bool open(const std::string& dataDir);
  void close();
  std::recursive_mutex& mutex() { return mu_; }
  const std::string& dataDir() const { return dir_; }

  // accounts
  int64_t addAccount(const std::string& domain, const std::string& name, const std::string& password,
                     int kind, int64_t spaceLimit);
  std::optional<Account> account(int64_t id);
  std::optional<Account> findAccount(const std::string& domain, const std::string& name, int kind = 0);
  std::vector<Account> accounts(int kind);
  bool checkPassword(int64_t id, const std::string& password);
  bool domainExists(const std::string& domain);
  void addMember(int64_t group, int64_t user);
  std::vector<int64_t> groupsOf(int64_t user);
  std::vector<int64_t> membersOf(int64_t group);

  // tree
  std::optional<ServerEntry> entry(int64_t id);
  std::optional<ServerEntry> byPath(int64_t owner, const std::string& path);  // present only
  std::optional<ServerEntry> child(int64_t owner, int64_t parent, const std::string& name, bool withUploading = false);
  std::vector<ServerEntry> entries(int64_t owner, bool withDeleted);
  std::vector<ServerEntry> children(int64_t owner, int64_t parent);
  // Present items at or below `e` (e first), sorted by path; with
  // `withUploading` also new files whose upload has not finished.
  std::vector<ServerEntry> subtree(const ServerEntry& e, bool withUploading = false);
  int64_t insertEntry(ServerEntry e);  // returns the new id
  void updateEntry(const ServerEntry& e);
  void markDeleted(const ServerEntry& e, int64_t now);
  // Rename in place and move into `folder` (null: the owner's root): the ids
  // stay, the paths of the subtree follow and every moved item's change time
  // becomes `now`. Callers check names and targets.
  void renameEntry(const ServerEntry& e, const std::string& newName, int64_t now);
  void moveEntry(const ServerEntry& e, const ServerEntry* folder, int64_t now);
  // The same move with a new name at the target.
  void moveEntry(const ServerEntry& e, const ServerEntry* folder, int64_t now, const std::string& newName);
  void setMtime(const ServerEntry& e, int64_t mtime);
  int64_t usedSpace(int64_t owner);

  // content
  std::string contentFile(const std::string& hash) const;
  bool hasContent(const std::string& hash, int64_t size);
  // Moves `tmpFile` (whose MD5 is `hash`) into the content store with the given
  // block table, or drops it when that content is stored already.
  bool importContent(const std::string& tmpFile, const std::string& hash, int64_t size,
                     const std::vector<BlockRow>& blocks);
  std::vector<BlockRow> blocks(const std::string& hash);
  // A stored block with these sums: the content file and the offset.
  bool findBlock(const std::string& md5, int64_t size, std::string& file, int64_t& offset);
  std::string newTempFile();

  // uploads
  std::optional<Upload> upload(int64_t fileId);
  void saveUpload(const Upload& u);
  void dropUpload(int64_t fileId);
  std::string uploadDir(int64_t fileId) const;

  // shares
  void addShare(const Share& s);
  void removeShare(int64_t fileId, int64_t target);
  std::vector<Share> sharesTo(int64_t user);
  std::vector<Share> sharesFrom(int64_t owner);
  std::vector<Share> sharesOf(int64_t fileId);

  // settings
  std::string setting(const std::string& key, const std::string& def);
  void setSetting(const std::string& key, const std::string& value);

 private:
  bool exec(const std::string& sql);
  void relocate(const ServerEntry& e, int64_t parent, const std::string& newPath, const std::string& newName,
                int64_t now);
  std::recursive_mutex mu_;
  sqlite3* db_ = nullptr;
  std::string dir_;
  int64_t tmpCounter_ = 0;
};

// "YYYY-MM-DD hh:mm:ss" in local time, and back (0 for a malformed text).
std::string formatTime(int64_t t);
int64_t parseTime(const std::string& text);
int64_t nowSeconds();

}  // namespace testserver
