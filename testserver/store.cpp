/*
 * Keeps the server's state in one SQLite database under the data directory, plus one content file
 * per content hash. The database holds accounts and group membership, the entry tree, contents
 * with their block rows, open uploads, shares and settings. open must succeed before any other
 * call, because every query runs on the handle it creates. Every method that touches the database
 * takes the same recursive mutex, so methods such as markDeleted and relocate can call subtree
 * while already holding it. Each query goes through a Stmt; rows selected with kEntryCols become
 * ServerEntry values through readEntry, and the queries treat status 0 as present, 1 as uploading
 * and 2 as deleted.
 */
#include "testserver/store.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "testserver/sums.h"

namespace fs = std::filesystem;

namespace testserver {
namespace {

// A prepared statement with positional binding; steps row by row.
class Stmt {
 public:
  // If preparing fails, st_ stays null: step then returns false and run does nothing, so a bad
  // statement reads as no rows.
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
  ~Stmt() { sqlite3_finalize(st_); }
  // Each bind fills the next placeholder, so the calls must follow the order of the "?" marks in
  // the SQL.
  Stmt& bind(int64_t v) { sqlite3_bind_int64(st_, ++n_, v); return *this; }
  Stmt& bind(const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as a computed hash can be
    // bound safely.
    sqlite3_bind_text(st_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  bool step() { return st_ && sqlite3_step(st_) == SQLITE_ROW; }
  void run() { if (st_) sqlite3_step(st_); }
  int64_t i(int c) { return sqlite3_column_int64(st_, c); }
  std::string s(int c) {
    const unsigned char* t = sqlite3_column_text(st_, c);
    // A NULL column gives an empty string. The length comes from sqlite3_column_bytes, so embedded
    // NUL bytes are kept.
    return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(st_, c)) : std::string();
  }

 private:
  sqlite3_stmt* st_ = nullptr;
  int n_ = 0;
};

// The order of these columns must match the indexes readEntry reads.
const char* kEntryCols = "id, parent, owner, type, name, path, hash, size, mtime, status";

ServerEntry readEntry(Stmt& q) {
  ServerEntry e;
  e.id = q.i(0);
  e.parent = q.i(1);
  e.owner = q.i(2);
  e.type = static_cast<int>(q.i(3));
  e.name = q.s(4);
  e.path = q.s(5);
  e.hash = q.s(6);
  e.size = q.i(7);
  e.mtime = q.i(8);
  e.status = static_cast<int>(q.i(9));
  return e;
}

// Writes two lowercase hex digits per byte, high nibble first; byte 171 becomes "ab".
std::string hexBytes(const unsigned char* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (size_t k = 0; k < n; ++k) {
    out += d[p[k] >> 4];
    out += d[p[k] & 15];
  }
  return out;
}

// Salted SHA-256 of the password; the clear text is never stored.
std::string passwordHash(const std::string& salt, const std::string& password) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The salt and password are joined with a colon, so salt "s1" and password "pw" hash the text
  // "s1:pw".
  std::string text = salt + ":" + password;
  EVP_Digest(text.data(), text.size(), out, &len, EVP_sha256(), nullptr);
  return hexBytes(out, len);
}

// Puts a backslash before %, _ and backslash, to match ESCAPE '\' in subtree. A folder named "a_b"
// then matches only that literal name, not "axb".
std::string escapeLike(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// Formats local time as "YYYY-MM-DD hh:mm:ss", the form parseTime reads back.
std::string formatTime(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tmv;
  localtime_r(&tt, &tmv);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tmv.tm_year + 1900, tmv.tm_mon + 1,
                tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  return buf;
}

int64_t parseTime(const std::string& text) {
  struct tm tmv = {};
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &tmv.tm_year, &tmv.tm_mon, &tmv.tm_mday, &tmv.tm_hour,
                  &tmv.tm_min, &tmv.tm_sec) != 6)
    return 0;
  tmv.tm_year -= 1900;
  tmv.tm_mon -= 1;
  // -1 lets mktime decide for itself whether daylight saving applies.
  tmv.tm_isdst = -1;
  time_t t = mktime(&tmv);
  // mktime signals failure with -1, and times before the epoch are negative, so both become 0, as
  // does unparseable text.
  return t < 0 ? 0 : static_cast<int64_t>(t);
}

int64_t nowSeconds() { return static_cast<int64_t>(time(nullptr)); }

Store::Store() = default;
Store::~Store() { close(); }

bool Store::exec(const std::string& sql) {
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool Store::open(const std::string& dataDir) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  dir_ = dataDir;
  std::error_code ec;
  // Creation errors are ignored here; a missing directory surfaces later as a failed file
  // operation.
  fs::create_directories(dir_ + "/content", ec);
  fs::create_directories(dir_ + "/uploads", ec);
  fs::create_directories(dir_ + "/tmp", ec);
  if (sqlite3_open((dir_ + "/server.db").c_str(), &db_) != SQLITE_OK) return false;
  // Waits up to 5000 ms for locks held by other connections before a statement fails as busy.
  sqlite3_busy_timeout(db_, 5000);
  return exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") &&
         exec("CREATE TABLE IF NOT EXISTS accounts(id INTEGER PRIMARY KEY, domain TEXT, name TEXT, kind INTEGER,"
              " salt TEXT, pwhash TEXT, space_limit INTEGER);"
              "CREATE TABLE IF NOT EXISTS members(grp INTEGER, usr INTEGER, UNIQUE(grp, usr));"
              "CREATE TABLE IF NOT EXISTS entries(id INTEGER PRIMARY KEY, parent INTEGER, owner INTEGER,"
              " type INTEGER, name TEXT, path TEXT, hash TEXT, size INTEGER, mtime INTEGER, status INTEGER);"
              "CREATE INDEX IF NOT EXISTS entries_path ON entries(owner, path);"
              "CREATE INDEX IF NOT EXISTS entries_parent ON entries(parent, name);"
              "CREATE TABLE IF NOT EXISTS contents(hash TEXT PRIMARY KEY, size INTEGER);"
              "CREATE TABLE IF NOT EXISTS blocks(hash TEXT, idx INTEGER, off INTEGER, size INTEGER, weak TEXT,"
              " md5 TEXT, PRIMARY KEY(hash, idx));"
              "CREATE INDEX IF NOT EXISTS blocks_md5 ON blocks(md5, size);"
              "CREATE TABLE IF NOT EXISTS uploads(file_id INTEGER PRIMARY KEY, owner INTEGER, hash TEXT,"
              " size INTEGER, plan TEXT, state INTEGER);"
              "CREATE TABLE IF NOT EXISTS shares(file_id INTEGER, owner INTEGER, target INTEGER, role INTEGER,"
              " UNIQUE(file_id, target));"
              "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT);");
}

void Store::close() {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // db_ is cleared, so a second close, including the one in the destructor, does nothing.
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

int64_t Store::addAccount(const std::string& domain, const std::string& name, const std::string& password,
                          int kind, int64_t spaceLimit) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  unsigned char raw[16];
  // Every call draws a new 16-byte salt, even when it updates an existing account.
  RAND_bytes(raw, sizeof raw);
  std::string salt = hexBytes(raw, sizeof raw);
  // An account with the same domain, name and kind keeps its id and gets the new password and
  // space limit. Through findAccount, an empty domain matches that name in any domain.
  if (auto a = findAccount(domain, name, kind)) {
    Stmt(db_, "UPDATE accounts SET salt=?, pwhash=?, space_limit=? WHERE id=?")
        .bind(salt).bind(passwordHash(salt, password)).bind(spaceLimit).bind(a->id).run();
    return a->id;
  }
  Stmt(db_, "INSERT INTO accounts(domain, name, kind, salt, pwhash, space_limit) VALUES(?,?,?,?,?,?)")
      .bind(domain).bind(name).bind(static_cast<int64_t>(kind)).bind(salt).bind(passwordHash(salt, password))
      .bind(spaceLimit).run();
  return sqlite3_last_insert_rowid(db_);
}

std::optional<Account> Store::account(int64_t id) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  Stmt q(db_, "SELECT id, domain, name, kind, space_limit FROM accounts WHERE id=?");
  q.bind(id);
  if (!q.step()) return std::nullopt;
  return Account{q.i(0), q.s(1), q.s(2), static_cast<int>(q.i(3)), q.i(4)};
}

std::optional<Account> Store::findAccount(const std::string& domain, const std::string& name, int kind) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // An empty domain matches the first account of that name.
  Stmt q(db_, "SELECT id, domain, name, kind, space_limit FROM accounts WHERE name=? AND kind=? AND"
              " (domain=? OR ?='') ORDER BY id LIMIT 1");
  // The domain is bound twice, once for each placeholder that uses it.
  q.bind(name).bind(static_cast<int64_t>(kind)).bind(domain).bind(domain);
  if (!q.step()) return std::nullopt;
  return Account{q.i(0), q.s(1), q.s(2), static_cast<int>(q.i(3)), q.i(4)};
}

std::vector<Account> Store::accounts(int kind) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  std::vector<Account> out;
  Stmt q(db_, "SELECT id, domain, name, kind, space_limit FROM accounts WHERE kind=? ORDER BY id");
  q.bind(static_cast<int64_t>(kind));
  while (q.step()) out.push_back(Account{q.i(0), q.s(1), q.s(2), static_cast<int>(q.i(3)), q.i(4)});
  return out;
}

bool Store::checkPassword(int64_t id, const std::string& password) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // Only kind-0 accounts can pass the password check; an unknown id gives false.
  Stmt q(db_, "SELECT salt, pwhash FROM accounts WHERE id=? AND kind=0");
  q.bind(id);
  return q.step() && passwordHash(q.s(0), password) == q.s(1);
}

bool Store::domainExists(const std::string& domain) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // Only kind-0 accounts count toward a domain existing.
  Stmt q(db_, "SELECT 1 FROM accounts WHERE domain=? AND kind=0");
  q.bind(domain);
  return q.step();
}

void Store::addMember(int64_t group, int64_t user) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // The UNIQUE pair makes adding an existing membership a no-op.
  Stmt(db_, "INSERT OR IGNORE INTO members(grp, usr) VALUES(?,?)").bind(group).bind(user).run();
}

std::vector<int64_t> Store::groupsOf(int64_t user) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  std::vector<int64_t> out;
  Stmt q(db_, "SELECT grp FROM members WHERE usr=? ORDER BY grp");
  q.bind(user);
  while (q.step()) out.push_back(q.i(0));
  return out;
}

std::vector<int64_t> Store::membersOf(int64_t group) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  std::vector<int64_t> out;
  Stmt q(db_, "SELECT usr FROM members WHERE grp=? ORDER BY usr");
  q.bind(group);
  while (q.step()) out.push_back(q.i(0));
  return out;
}

std::optional<ServerEntry> Store::entry(int64_t id) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // Returns the row whatever its status, including uploading and deleted.
  Stmt q(db_, (std::string("SELECT ") + kEntryCols + " FROM entries WHERE id=?").c_str());
  q.bind(id);
  if (!q.step()) return std::nullopt;
  return readEntry(q);
}

std::optional<ServerEntry> Store::byPath(int64_t owner, const std::string& path) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // Only present items (status 0) are found by path.
  Stmt q(db_, (std::string("SELECT ") + kEntryCols + " FROM entries WHERE owner=? AND path=? AND status=0").c_str());
  q.bind(owner).bind(path);
  if (!q.step()) return std::nullopt;
  return readEntry(q);
}

std::optional<ServerEntry> Store::child(int64_t owner, int64_t parent, const std::string& name, bool withUploading) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // Uploading items are included only when withUploading is set. ORDER BY status puts a present
  // item before an uploading one with the same name.
  Stmt q(db_, (std::string("SELECT ") + kEntryCols +
               " FROM entries WHERE owner=? AND parent=? AND name=? AND (status=0 OR (status=1 AND ?))"
               " ORDER BY status LIMIT 1").c_str());
  q.bind(owner).bind(parent).bind(name).bind(static_cast<int64_t>(withUploading ? 1 : 0));
  if (!q.step()) return std::nullopt;
  return readEntry(q);
}

std::vector<ServerEntry> Store::entries(int64_t owner, bool withDeleted) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  std::vector<ServerEntry> out;
  Stmt q(db_, (std::string("SELECT ") + kEntryCols +
               " FROM entries WHERE owner=? AND (status=0 OR (status=2 AND ?)) ORDER BY path, id").c_str());
  q.bind(owner).bind(static_cast<int64_t>(withDeleted ? 1 : 0));
  while (q.step()) out.push_back(readEntry(q));
  return out;
}

std::vector<ServerEntry> Store::children(int64_t owner, int64_t parent) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  std::vector<ServerEntry> out;
  Stmt q(db_, (std::string("SELECT ") + kEntryCols +
               " FROM entries WHERE owner=? AND parent=? AND status=0 ORDER BY name").c_str());
  q.bind(owner).bind(parent);
  while (q.step()) out.push_back(readEntry(q));
  return out;
}

std::vector<ServerEntry> Store::subtree(const ServerEntry& e, bool withUploading) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  std::vector<ServerEntry> out;
  // LIKE narrows the rows but ignores ASCII case ("/A" would take "/a/x"), so
  // the prefix is compared byte for byte here.
  std::string prefix = (e.path == "/" ? "" : e.path) + "/";
  Stmt q(db_, (std::string("SELECT ") + kEntryCols +
               " FROM entries WHERE owner=? AND (status=0 OR (status=1 AND ?)) AND (id=? OR path LIKE ? ESCAPE '\\')"
               " ORDER BY path")
                  .c_str());
  q.bind(e.owner).bind(static_cast<int64_t>(withUploading ? 1 : 0)).bind(e.id).bind(escapeLike(prefix) + "%");
  while (q.step()) {
    ServerEntry x = readEntry(q);
    if (x.id == e.id || x.path.compare(0, prefix.size(), prefix) == 0) out.push_back(x);
  }
  return out;
}

int64_t Store::insertEntry(ServerEntry e) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // Any id in e is ignored; the new rowid is returned.
  Stmt(db_, "INSERT INTO entries(parent, owner, type, name, path, hash, size, mtime, status) VALUES(?,?,?,?,?,?,?,?,?)")
      .bind(e.parent).bind(e.owner).bind(static_cast<int64_t>(e.type)).bind(e.name).bind(e.path).bind(e.hash)
      .bind(e.size).bind(e.mtime).bind(static_cast<int64_t>(e.status)).run();
  return sqlite3_last_insert_rowid(db_);
}

void Store::updateEntry(const ServerEntry& e) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // Rewrites every column of the row with that id.
  Stmt(db_, "UPDATE entries SET parent=?, owner=?, type=?, name=?, path=?, hash=?, size=?, mtime=?, status=? WHERE id=?")
      .bind(e.parent).bind(e.owner).bind(static_cast<int64_t>(e.type)).bind(e.name).bind(e.path).bind(e.hash)
      .bind(e.size).bind(e.mtime).bind(static_cast<int64_t>(e.status)).bind(e.id).run();
}

void Store::markDeleted(const ServerEntry& e, int64_t now) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // Every item in the subtree gets status 2 and the given time, and loses its shares.
  for (auto& x : subtree(e)) {
    Stmt(db_, "UPDATE entries SET status=2, mtime=? WHERE id=?").bind(now).bind(x.id).run();
    Stmt(db_, "DELETE FROM shares WHERE file_id=?").bind(x.id).run();
  }
}

void Store::renameEntry(const ServerEntry& e, const std::string& newName, int64_t now) {
  // "/docs/a.txt" renamed to "b.txt" becomes "/docs/b.txt". For "/a" the parent part is empty, so
  // the new path is "/b".
  std::string parentPath = e.path.substr(0, e.path.rfind('/'));
  relocate(e, e.parent, parentPath + "/" + newName, newName, now);
}

void Store::moveEntry(const ServerEntry& e, const ServerEntry* folder, int64_t now) {
  moveEntry(e, folder, now, e.name);
}

void Store::moveEntry(const ServerEntry& e, const ServerEntry* folder, int64_t now, const std::string& newName) {
  // A null folder, or one whose path is "/", moves the item to the owner's root.
  std::string folderPath = folder && folder->path != "/" ? folder->path : std::string();
  relocate(e, folder ? folder->id : 0, folderPath + "/" + newName, newName, now);
}

void Store::relocate(const ServerEntry& e, int64_t parent, const std::string& newPath, const std::string& newName,
                     int64_t now) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // Unfinished uploads below a folder go along, so they finish at the new place.
  for (auto& x : subtree(e, true)) {
    std::string p = newPath + x.path.substr(e.path.size());
    Stmt(db_, "UPDATE entries SET path=?, mtime=? WHERE id=?").bind(p).bind(now).bind(x.id).run();
  }
  // Only the top item's name and parent change; items below keep their parent ids, since they move
  // along with it.
  Stmt(db_, "UPDATE entries SET name=?, parent=? WHERE id=?").bind(newName).bind(parent).bind(e.id).run();
}

void Store::setMtime(const ServerEntry& e, int64_t mtime) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // Stamps the item and everything below it with the same time.
  for (auto& x : subtree(e)) Stmt(db_, "UPDATE entries SET mtime=? WHERE id=?").bind(mtime).bind(x.id).run();
}

int64_t Store::usedSpace(int64_t owner) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // COALESCE turns the empty sum into 0 when the owner has no present files.
  Stmt q(db_, "SELECT COALESCE(SUM(size),0) FROM entries WHERE owner=? AND status=0 AND type=1");
  q.bind(owner);
  return q.step() ? q.i(0) : 0;
}

// One file per hash, shared by every entry with that content.
std::string Store::contentFile(const std::string& hash) const { return dir_ + "/content/" + hash; }

bool Store::hasContent(const std::string& hash, int64_t size) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  Stmt q(db_, "SELECT 1 FROM contents WHERE hash=? AND size=?");
  q.bind(hash).bind(size);
  // Content counts only if both the database row exists and the file is readable.
  return q.step() && access(contentFile(hash).c_str(), R_OK) == 0;
}

bool Store::importContent(const std::string& tmpFile, const std::string& hash, int64_t size,
                          const std::vector<BlockRow>& rows) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // When the content is already known, the temporary file is removed and the import still
  // succeeds.
  if (hasContent(hash, size)) {
    ::unlink(tmpFile.c_str());
    return true;
  }
  // The file is moved into place before any row claims it. If the move fails, false is returned
  // and no row is written.
  if (::rename(tmpFile.c_str(), contentFile(hash).c_str()) != 0) return false;
  // The contents row and its block rows are replaced inside one transaction.
  exec("BEGIN");
  Stmt(db_, "INSERT OR REPLACE INTO contents(hash, size) VALUES(?,?)").bind(hash).bind(size).run();
  Stmt(db_, "DELETE FROM blocks WHERE hash=?").bind(hash).run();
  for (auto& b : rows)
    Stmt(db_, "INSERT INTO blocks(hash, idx, off, size, weak, md5) VALUES(?,?,?,?,?,?)")
        .bind(hash).bind(b.index).bind(b.offset).bind(b.size).bind(b.weak).bind(b.md5).run();
  exec("COMMIT");
  return true;
}

std::vector<BlockRow> Store::blocks(const std::string& hash) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  std::vector<BlockRow> out;
  Stmt q(db_, "SELECT idx, off, size, weak, md5 FROM blocks WHERE hash=? ORDER BY idx");
  q.bind(hash);
  while (q.step()) out.push_back(BlockRow{q.i(0), q.i(1), q.i(2), q.s(3), q.s(4)});
  return out;
}

// Returns the first block with that MD5 and size in any content, as the content file path plus the
// block's offset.
bool Store::findBlock(const std::string& md5, int64_t size, std::string& file, int64_t& offset) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  Stmt q(db_, "SELECT hash, off FROM blocks WHERE md5=? AND size=? LIMIT 1");
  q.bind(md5).bind(size);
  if (!q.step()) return false;
  file = contentFile(q.s(0));
  offset = q.i(1);
  return true;
}

std::string Store::newTempFile() {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // The process id plus a counter that only grows gives each temporary file a distinct name.
  return dir_ + "/tmp/" + std::to_string(getpid()) + "_" + std::to_string(++tmpCounter_);
}

std::optional<Upload> Store::upload(int64_t fileId) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  Stmt q(db_, "SELECT file_id, owner, hash, size, plan, state FROM uploads WHERE file_id=?");
  q.bind(fileId);
  if (!q.step()) return std::nullopt;
  return Upload{q.i(0), q.i(1), q.s(2), q.i(3), q.s(4), static_cast<int>(q.i(5))};
}

void Store::saveUpload(const Upload& u) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // At most one upload row per file id; saving again replaces it.
  Stmt(db_, "INSERT OR REPLACE INTO uploads(file_id, owner, hash, size, plan, state) VALUES(?,?,?,?,?,?)")
      .bind(u.fileId).bind(u.owner).bind(u.hash).bind(u.size).bind(u.plan).bind(static_cast<int64_t>(u.state)).run();
}

void Store::dropUpload(int64_t fileId) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  Stmt(db_, "DELETE FROM uploads WHERE file_id=?").bind(fileId).run();
  std::error_code ec;
  // Also deletes the upload's directory and everything in it, ignoring errors.
  fs::remove_all(uploadDir(fileId), ec);
}

std::string Store::uploadDir(int64_t fileId) const { return dir_ + "/uploads/" + std::to_string(fileId); }

void Store::addShare(const Share& s) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  // The UNIQUE file and target pair makes a repeat share replace the owner and role.
  Stmt(db_, "INSERT OR REPLACE INTO shares(file_id, owner, target, role) VALUES(?,?,?,?)")
      .bind(s.fileId).bind(s.owner).bind(s.target).bind(static_cast<int64_t>(s.role)).run();
}

void Store::removeShare(int64_t fileId, int64_t target) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  Stmt(db_, "DELETE FROM shares WHERE file_id=? AND target=?").bind(fileId).bind(target).run();
}

namespace {
// Called only by the share methods below, which already hold the mutex.
std::vector<Share> readShares(sqlite3* db, const char* sql, int64_t key) {
  std::vector<Share> out;
  Stmt q(db, sql);
  q.bind(key);
  while (q.step()) out.push_back(Share{q.i(0), q.i(1), q.i(2), static_cast<int>(q.i(3))});
  return out;
}
}  // namespace

std::vector<Share> Store::sharesTo(int64_t user) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  return readShares(db_, "SELECT file_id, owner, target, role FROM shares WHERE target=? ORDER BY file_id", user);
}

std::vector<Share> Store::sharesFrom(int64_t owner) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  return readShares(db_, "SELECT file_id, owner, target, role FROM shares WHERE owner=? ORDER BY file_id", owner);
}

std::vector<Share> Store::sharesOf(int64_t fileId) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  return readShares(db_, "SELECT file_id, owner, target, role FROM shares WHERE file_id=? ORDER BY target", fileId);
}

std::string Store::setting(const std::string& key, const std::string& def) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  Stmt q(db_, "SELECT value FROM settings WHERE key=?");
  q.bind(key);
  // The default is returned when no row exists for the key.
  return q.step() ? q.s(0) : def;
}

void Store::setSetting(const std::string& key, const std::string& value) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  Stmt(db_, "INSERT OR REPLACE INTO settings(key, value) VALUES(?,?)").bind(key).bind(value).run();
}

}  // namespace testserver
