/*
 * Keeps a registry-like tree of keys and values in an SQLite database, with one connection per
 * call. Paths are split at backslashes, redirected for the 32-bit view, and stored both as written
 * and lower-cased. Lookups therefore ignore ASCII case while names keep their case. Key holds only
 * the root, view, access and path, and each method opens a Db, checks the key through prepare and
 * runs its statements. Writes can be refused per root, and String values under the current user's
 * Run key are mirrored to autostart desktop files.
 */
#include "registry.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "paths.h"
#include "text.h"

namespace platform {
namespace registry {
namespace {

// reg_key keeps one row per key with its lower-cased path, parent path and name, and the (root,
// lparent, lname) index serves listing children in name order. reg_value is keyed by the
// lower-cased name, so names differing only in ASCII case are one value. Its untyped data column
// holds either text or an integer.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS reg_key("
    " root INTEGER NOT NULL, lpath TEXT NOT NULL, lparent TEXT NOT NULL,"
    " lname TEXT NOT NULL, name TEXT NOT NULL, PRIMARY KEY(root, lpath));"
    "CREATE INDEX IF NOT EXISTS reg_key_parent ON reg_key(root, lparent, lname);"
    "CREATE TABLE IF NOT EXISTS reg_value("
    " root INTEGER NOT NULL, lpath TEXT NOT NULL, lname TEXT NOT NULL,"
    " name TEXT NOT NULL, type INTEGER NOT NULL, data,"
    " PRIMARY KEY(root, lpath, lname));";

// The Run key of the current user, lower-cased as stored.
const char* const kRunKey = "software\\microsoft\\windows\\currentversion\\run";

// Guards the in-process deny setting, which setWriteDenied may change while other threads check
// it.
std::mutex g_denyLock;
std::string g_denyInProcess;

// Only A-Z are folded. Other letters keep their case, so "Ä" and "ä" stay distinct keys.
std::wstring lowerAscii(const std::wstring& s) {
  std::wstring r = s;
  for (wchar_t& c : r) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return r;
}

std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Empty parts are dropped, so "\a\\b\" gives {"a", "b"} and doubled or edge separators never make
// nameless keys.
std::vector<std::wstring> splitPath(const std::wstring& path) {
  std::vector<std::wstring> parts;
  std::wstring cur;
  for (wchar_t c : path) {
    if (c == L'\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// Joins the first count parts. A count of 0 gives the empty path that stands for the root.
std::wstring joinPath(const std::vector<std::wstring>& parts, size_t count) {
  std::wstring r;
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i) r += L'\\';
    r += parts[i];
  }
  return r;
}

// Applies the 32-bit view's redirection to a split path.
std::vector<std::wstring> redirect(Root root, View view, std::vector<std::wstring> parts) {
  if (view != View::Bits32) return parts;
  if (root == Root::LocalMachine) {
    // Example: LocalMachine "Software\X" becomes "Software\Wow6432Node\X". A path already naming
    // Wow6432Node second is left alone, and so is a lone "Software".
    if (parts.size() >= 2 && lowerAscii(parts[0]) == L"software" && lowerAscii(parts[1]) != L"wow6432node") {
      parts.insert(parts.begin() + 1, L"Wow6432Node");
    }
  } else if (root == Root::ClassesRoot) {
    // For ClassesRoot, every path except the root itself gets Wow6432Node in front.
    if (!parts.empty() && lowerAscii(parts[0]) != L"wow6432node") parts.insert(parts.begin(), L"Wow6432Node");
  }
  return parts;
}

bool writeDenied(Root root) {
  std::string spec;
  {
    // The setting is copied under the lock so that parsing happens outside it. A non-empty
    // in-process setting takes precedence over the environment variable.
    std::lock_guard<std::mutex> g(g_denyLock);
    spec = g_denyInProcess;
  }
  if (spec.empty()) {
    const char* env = std::getenv("ORVA_REGISTRY_DENY_WRITE");
    if (env) spec = env;
  }
  spec = lowerAscii(spec);
  // Empty or "0" allows writes, and "1" or "all" denies every root. Otherwise a comma list such as
  // "hklm, HKCU" denies each root it names, with blanks trimmed and unknown items ignored.
  if (spec.empty() || spec == "0") return false;
  if (spec == "1" || spec == "all") return true;
  size_t start = 0;
  while (start <= spec.size()) {
    size_t end = spec.find(',', start);
    if (end == std::string::npos) end = spec.size();
    std::string item = spec.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    Root r;
    if (parseRoot(item, r) && r == root) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// One connection for one call; SQLite serialises the processes.
class Db {
 public:
  // The database folder is made 0700 first, and a newly created file is set to 0600 after opening.
  // Any failure leaves db_ null, which ok() reports and callers turn into kBadDatabase.
  Db() {
    const std::string path = databasePath();
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) makeDirs(path.substr(0, slash), 0700);
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      close();
      return;
    }
    if (!existed) ::chmod(path.c_str(), 0600);
    // A write lock held by another process is waited on for up to 10 seconds before a statement
    // fails as busy.
    sqlite3_busy_timeout(db_, 10000);
    // The schema uses IF NOT EXISTS, so running it on every connection leaves an existing database
    // as it is.
    if (sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) close();
  }
  ~Db() { close(); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  bool ok() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }
  bool exec(const char* sql) { return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

 private:
  void close() {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }
  sqlite3* db_ = nullptr;
};

namespace {

// A prepared statement with text and integer binding by position (from 1).
class Stmt {
 public:
  // A failed prepare, or a database that is not open, leaves st_ null. bind then does nothing and
  // step returns SQLITE_ERROR, so chained calls need no checks of their own.
  Stmt(const Db& db, const char* sql) {
    if (db.ok() && sqlite3_prepare_v2(db.handle(), sql, -1, &st_, nullptr) != SQLITE_OK) st_ = nullptr;
  }
  ~Stmt() {
    if (st_) sqlite3_finalize(st_);
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return st_ != nullptr; }
  Stmt& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because the string may be a temporary, such as
    // the result of wideToUtf8.
    if (st_) sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& bind(int i, const std::wstring& v) { return bind(i, wideToUtf8(v)); }
  Stmt& bind(int i, int64_t v) {
    if (st_) sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int step() { return st_ ? sqlite3_step(st_) : SQLITE_ERROR; }
  bool run() { return step() == SQLITE_DONE; }
  // A NULL column gives an empty string. The length comes from sqlite3_column_bytes, so embedded
  // NULs survive.
  std::string text(int col) const {
    const unsigned char* t = sqlite3_column_text(st_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st_, col)))
             : std::string();
  }
  int64_t integer(int col) const { return sqlite3_column_int64(st_, col); }

 private:
  sqlite3_stmt* st_ = nullptr;
};

// Holds a write transaction; rolled back unless committed.
class Txn {
 public:
  // BEGIN IMMEDIATE takes the write lock at once, so what is checked inside the transaction cannot
  // change in another process before the writes.
  explicit Txn(Db& db) : db_(db) { active_ = db_.exec("BEGIN IMMEDIATE"); }
  ~Txn() {
    if (active_) db_.exec("ROLLBACK");
  }
  bool ok() const { return active_; }
  bool commit() {
    if (!active_) return false;
    active_ = false;
    // A failed COMMIT is rolled back here, because active_ is already cleared and the destructor
    // would not do it.
    if (db_.exec("COMMIT")) return true;
    db_.exec("ROLLBACK");
    return false;
  }

 private:
  Db& db_;
  bool active_ = false;
};

int64_t rootId(Root root) { return static_cast<int64_t>(root); }

bool keyExists(const Db& db, Root root, const std::wstring& lpath) {
  // The empty lower-cased path is the root itself, which has no row.
  if (lpath.empty()) return true;  // a root always exists
  Stmt st(db, "SELECT 1 FROM reg_key WHERE root=? AND lpath=?");
  st.bind(1, rootId(root)).bind(2, lpath);
  return st.step() == SQLITE_ROW;
}

// The name of a value as it was first written (names keep their case).
std::wstring storedValueName(const Db& db, Root root, const std::wstring& lpath, const std::wstring& name) {
  Stmt st(db, "SELECT name FROM reg_value WHERE root=? AND lpath=? AND lname=?");
  st.bind(1, static_cast<int64_t>(root)).bind(2, lpath).bind(3, lowerAscii(name));
  // When no value exists yet, the name as given is used.
  return st.step() == SQLITE_ROW ? utf8ToWide(st.text(0)) : name;
}

// ---- the autostart mirror of the Run key ----

bool isRunKey(Root root, const std::wstring& lpath) {
  // Compares the lower-cased path, so the Run key matches in any case.
  return root == Root::CurrentUser && wideToUtf8(lpath) == kRunKey;
}

std::string autostartFileName(const std::wstring& valueName) {
  std::string name = wideToUtf8(valueName);
  // Empty, "." and ".." get no file, and empty is the default value. Slashes and line ends become
  // "_" so the name stays one file inside the autostart folder.
  if (name.empty() || name == "." || name == "..") return std::string();
  for (char& c : name) {
    if (c == '/' || c == '\n' || c == '\r') c = '_';
  }
  return configHome() + "/autostart/" + name + ".desktop";
}

std::string markerLine(const std::wstring& valueName) {
  std::string name = wideToUtf8(valueName);
  for (char& c : name) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // This line marks files written here, and removeAutostart deletes only files that contain it.
  return "X-Orvanta-Run-Value=" + name;
}

// Splits a command line into arguments: blanks separate, double quotes group.
std::vector<std::string> splitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  std::string cur;
  bool inQuotes = false;
  bool have = false;
  // Example: "/opt/my app/run" -x, with its quotes, gives two arguments. A quote pair marks an
  // argument as present, so "" alone yields one empty argument.
  for (char c : line) {
    if (c == '"') {
      inQuotes = !inQuotes;
      have = true;
    } else if (!inQuotes && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (have) args.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) args.push_back(cur);
  return args;
}

// The Exec value of a desktop entry that runs exactly the given arguments:
// each argument quoted, the quoting escapes applied, then the string escapes.
std::string desktopExec(const std::string& commandLine) {
  std::string quoted;
  for (const std::string& arg : splitCommandLine(commandLine)) {
    if (!quoted.empty()) quoted += ' ';
    quoted += '"';
    for (char c : arg) {
      // Tabs and line ends become blanks, because a desktop entry value must stay on one line.
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
      // Inside quotes, ", `, $ and a backslash get a backslash before them, and % is doubled so it
      // is not read as a field code.
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      if (c == '%') quoted += '%';
      quoted += c;
    }
    quoted += '"';
  }
  std::string exec;
  for (char c : quoted) {
    // Every backslash is then doubled for the string level, so an argument a"b ends up written as
    // "a\\"b".
    if (c == '\\') exec += '\\';
    exec += c;
  }
  return exec;
}

bool writeAutostart(const std::wstring& valueName, const std::wstring& command) {
  const std::string file = autostartFileName(valueName);
  // An empty file name means there is nothing to write, which counts as success.
  if (file.empty()) return true;  // the default value starts nothing
  if (!makeDirs(configHome() + "/autostart", 0700)) return false;
  std::string displayName = wideToUtf8(valueName);
  for (char& c : displayName) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  const std::string body = "[Desktop Entry]\nType=Application\nName=" + displayName +
                           "\nExec=" + desktopExec(wideToUtf8(command)) +
                           "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n" + markerLine(valueName) + "\n";
  // The entry is written under a temporary name carrying the process id, then renamed over the
  // target. A reader therefore never sees half a file, and two processes never share a temporary.
  const std::string tmp = file + ".tmp" + std::to_string(::getpid());
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(body.data(), 1, body.size(), f) == body.size();
  const bool closed = std::fclose(f) == 0;
  // Any failure removes the temporary, and an older autostart file, if any, stays.
  if (!written || !closed || std::rename(tmp.c_str(), file.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// Removes the autostart file of a Run value, but only a file this registry wrote.
void removeAutostart(const std::wstring& valueName) {
  const std::string file = autostartFileName(valueName);
  if (file.empty()) return;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return;
  std::string content;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) content.append(buf, n);
  std::fclose(f);
  // The search includes the surrounding newlines, so only a whole marker line for this exact value
  // name matches. A file the user wrote under the same name is left alone.
  if (content.find("\n" + markerLine(valueName) + "\n") != std::string::npos) std::remove(file.c_str());
}

// The String values of the Run key, when the key lies in the given tree.
std::vector<std::wstring> runValuesWithin(const Db& db, Root root, const std::wstring& lpath) {
  std::vector<std::wstring> names;
  if (root != Root::CurrentUser) return names;
  const std::string run = kRunKey;
  const std::string tree = wideToUtf8(lpath);
  // The Run key lies in the tree when the tree is the root (empty), the Run key itself, or an
  // ancestor followed by a backslash. A prefix that ends in the middle of a name does not count.
  if (!(tree.empty() || run == tree || (run.size() > tree.size() && run.compare(0, tree.size(), tree) == 0 &&
                                         run[tree.size()] == '\\'))) {
    return names;
  }
  // type=1 is the String type as setString stores it, and only String values have autostart files.
  Stmt st(db, "SELECT name FROM reg_value WHERE root=? AND lpath=? AND type=1");
  st.bind(1, rootId(root)).bind(2, run);
  while (st.step() == SQLITE_ROW) names.push_back(utf8ToWide(st.text(0)));
  return names;
}

struct Resolved {
  std::vector<std::wstring> parts;  // redirected, original case
  std::wstring stored;              // joined
  std::wstring lpath;               // lower-cased
};

// parts keeps the caller's case for new key names, stored is the redirected joined path the Key
// keeps, and lpath is what the tables are searched by.
Resolved resolve(Root root, View view, const std::wstring& path) {
  Resolved r;
  r.parts = redirect(root, view, splitPath(path));
  r.stored = joinPath(r.parts, r.parts.size());
  r.lpath = lowerAscii(r.stored);
  return r;
}

// Deletes a key with its values; with wholeTree also everything below it,
// otherwise kHasSubkeys while it has subkeys. Roots are never deleted.
int32_t deleteKeys(Root root, const std::wstring& path, View view, bool wholeTree) {
  if (writeDenied(root)) return kAccessDenied;
  Db db;
  if (!db.ok()) return kBadDatabase;
  const Resolved r = resolve(root, view, path);
  // An empty path names the root, which cannot be deleted.
  if (r.lpath.empty()) return kAccessDenied;
  Txn txn(db);
  if (!txn.ok()) return kBadDatabase;
  // The existence and subkey checks run inside the write transaction, so no other process can add
  // a key between the check and the delete.
  if (!keyExists(db, root, r.lpath)) return kNotFound;
  if (!wholeTree) {
    Stmt st(db, "SELECT 1 FROM reg_key WHERE root=? AND lparent=? LIMIT 1");
    st.bind(1, rootId(root)).bind(2, r.lpath);
    if (st.step() == SQLITE_ROW) return kHasSubkeys;
  }
  // Run values are collected before the delete so their autostart files can be removed after the
  // commit.
  const std::vector<std::wstring> runValues = runValuesWithin(db, root, r.lpath);
  // Without subkeys the prefix matches nothing, so one pair of statements serves both.
  const std::string prefix = wideToUtf8(r.lpath) + "\\";
  // substr counts characters, not bytes.
  int64_t len = 0;
  for (unsigned char c : prefix) {
    // Counts only UTF-8 lead bytes, skipping bytes of the form 10xxxxxx. Example: "café\" is 6
    // bytes but 5 characters, which is the length substr compares.
    if ((c & 0xC0) != 0x80) ++len;
  }
  // Matches the key itself or any path that starts with its path plus a backslash, so deleting
  // "a\b" leaves "a\bc".
  Stmt delValues(db, "DELETE FROM reg_value WHERE root=? AND (lpath=? OR substr(lpath,1,?)=?)");
  delValues.bind(1, rootId(root)).bind(2, r.lpath).bind(3, len).bind(4, prefix);
  Stmt delKeys(db, "DELETE FROM reg_key WHERE root=? AND (lpath=? OR substr(lpath,1,?)=?)");
  delKeys.bind(1, rootId(root)).bind(2, r.lpath).bind(3, len).bind(4, prefix);
  // Values go before keys, and on any failure the Txn destructor rolls both back. Autostart files
  // are touched only after a commit.
  if (!delValues.run() || !delKeys.run() || !txn.commit()) return kBadDatabase;
  for (const std::wstring& name : runValues) removeAutostart(name);
  return kOk;
}

}  // namespace

// Accepts the short and long root names in any ASCII case. out is left untouched when false is
// returned.
bool parseRoot(const std::string& text, Root& out) {
  const std::string t = lowerAscii(text);
  if (t == "hklm" || t == "hkey_local_machine") {
    out = Root::LocalMachine;
  } else if (t == "hkcu" || t == "hkey_current_user") {
    out = Root::CurrentUser;
  } else if (t == "hkcr" || t == "hkey_classes_root") {
    out = Root::ClassesRoot;
  } else {
    return false;
  }
  return true;
}

std::string databasePath() {
  const char* env = std::getenv("ORVA_REGISTRY");
  if (env && *env) return env;
  return productConfigDir() + "/registry.db";
}

void setWriteDenied(const std::string& roots) {
  std::lock_guard<std::mutex> g(g_denyLock);
  g_denyInProcess = roots;
}

int32_t Key::open(Root root, const std::wstring& path, Access access, View view, Key& out) {
  // out is reset first, so a failed open leaves a closed handle.
  out = Key();
  // The deny setting never refuses read access. Write access is checked before the database is
  // opened.
  if (access == Access::Write && writeDenied(root)) return kAccessDenied;
  Db db;
  if (!db.ok()) return kBadDatabase;
  const Resolved r = resolve(root, view, path);
  if (!keyExists(db, root, r.lpath)) return kNotFound;
  out.open_ = true;
  out.root_ = root;
  out.access_ = access;
  out.view_ = view;
  // path_ keeps the path before redirection so openSub can append to it and redirect again from
  // the root. stored_ keeps the redirected form.
  const std::vector<std::wstring> plain = splitPath(path);
  out.path_ = joinPath(plain, plain.size());
  out.stored_ = r.stored;
  return kOk;
}

int32_t Key::create(Root root, const std::wstring& path, View view, Key& out, bool* created) {
  out = Key();
  if (created) *created = false;
  if (writeDenied(root)) return kAccessDenied;
  Db db;
  if (!db.ok()) return kBadDatabase;
  const Resolved r = resolve(root, view, path);
  Txn txn(db);
  if (!txn.ok()) return kBadDatabase;
  bool made = false;
  // Each level is inserted in turn with INSERT OR IGNORE, so existing levels keep their
  // first-written name and only missing ones are added. Example: "A\B" inserts "a" under "" and
  // then "a\b" under "a".
  for (size_t i = 1; i <= r.parts.size(); ++i) {
    const std::wstring lp = lowerAscii(joinPath(r.parts, i));
    const std::wstring lparent = lowerAscii(joinPath(r.parts, i - 1));
    Stmt st(db, "INSERT OR IGNORE INTO reg_key(root, lpath, lparent, lname, name) VALUES(?,?,?,?,?)");
    st.bind(1, rootId(root)).bind(2, lp).bind(3, lparent).bind(4, lowerAscii(r.parts[i - 1])).bind(5, r.parts[i - 1]);
    if (!st.run()) return kBadDatabase;
    // sqlite3_changes reports the last statement, so any level added marks the key as created.
    if (sqlite3_changes(db.handle()) > 0) made = true;
  }
  if (!txn.commit()) return kBadDatabase;
  if (created) *created = made;
  out.open_ = true;
  out.root_ = root;
  // A created key always gets write access.
  out.access_ = Access::Write;
  out.view_ = view;
  const std::vector<std::wstring> plain = splitPath(path);
  out.path_ = joinPath(plain, plain.size());
  out.stored_ = r.stored;
  return kOk;
}

int32_t Key::remove(Root root, const std::wstring& path, View view) { return deleteKeys(root, path, view, false); }

int32_t Key::removeTree(Root root, const std::wstring& path, View view) {
  return deleteKeys(root, path, view, true);
}

// A handle is opened and discarded, so a database failure also reads as absent.
bool Key::exists(Root root, const std::wstring& path, View view) {
  Key k;
  return open(root, path, Access::Read, view, k) == kOk;
}

// Checks the handle for the operation and finds its key in the open registry.
int32_t Key::prepare(Db& db, std::wstring& lpath, bool write) const {
  if (!open_) return kInvalidParameter;
  // Writing needs a handle opened for writing and a root that is not denied at this moment, so
  // setWriteDenied also affects handles that are already open.
  if (write && (access_ != Access::Write || writeDenied(root_))) return kAccessDenied;
  if (!db.ok()) return kBadDatabase;
  lpath = lowerAscii(stored_);
  // The key is looked up again on each call, because another process may have deleted it after
  // this handle was opened.
  return keyExists(db, root_, lpath) ? kOk : kNotFound;
}

int32_t Key::setString(const std::wstring& name, const std::wstring& value) {
  Db db;
  std::wstring lpath;
  const int32_t ready = prepare(db, lpath, true);
  if (ready != kOk) return ready;
  // ON CONFLICT updates only type and data, so the value name keeps its first-written case. Type 1
  // is String.
  Stmt st(db, "INSERT INTO reg_value(root, lpath, lname, name, type, data) VALUES(?,?,?,?,1,?)"
               " ON CONFLICT(root, lpath, lname) DO UPDATE SET type=excluded.type, data=excluded.data");
  st.bind(1, rootId(root_)).bind(2, lpath).bind(3, lowerAscii(name)).bind(4, name).bind(5, value);
  if (!st.run()) return kBadDatabase;
  // The value is already stored when the autostart file is written, and a failure there returns
  // kCantWrite. The file is named after the stored case of the value name.
  if (isRunKey(root_, lpath) && !writeAutostart(storedValueName(db, root_, lpath, name), value)) return kCantWrite;
  return kOk;
}

int32_t Key::setDword(const std::wstring& name, uint32_t value) {
  Db db;
  std::wstring lpath;
  const int32_t ready = prepare(db, lpath, true);
  if (ready != kOk) return ready;
  Stmt st(db, "INSERT INTO reg_value(root, lpath, lname, name, type, data) VALUES(?,?,?,?,4,?)"
               " ON CONFLICT(root, lpath, lname) DO UPDATE SET type=excluded.type, data=excluded.data");
  // The DWORD is stored as a 64-bit integer with type 4.
  st.bind(1, rootId(root_)).bind(2, lpath).bind(3, lowerAscii(name)).bind(4, name).bind(5, static_cast<int64_t>(value));
  if (!st.run()) return kBadDatabase;
  // Overwriting a Run value with a number removes its autostart file.
  if (isRunKey(root_, lpath)) removeAutostart(storedValueName(db, root_, lpath, name));  // only text values start programs
  return kOk;
}

int32_t Key::query(const std::wstring& name, Value& out) const {
  out = Value();
  Db db;
  std::wstring lpath;
  const int32_t ready = prepare(db, lpath, false);
  if (ready != kOk) return ready;
  Stmt st(db, "SELECT type, data FROM reg_value WHERE root=? AND lpath=? AND lname=?");
  st.bind(1, rootId(root_)).bind(2, lpath).bind(3, lowerAscii(name));
  if (st.step() != SQLITE_ROW) return kNotFound;
  const int64_t type = st.integer(0);
  // Any stored type other than Dword is read as text.
  if (type == static_cast<int64_t>(ValueType::Dword)) {
    out.type = ValueType::Dword;
    out.dword = static_cast<uint32_t>(st.integer(1));
  } else {
    out.type = ValueType::String;
    out.text = utf8ToWide(st.text(1));
  }
  return kOk;
}

int32_t Key::getString(const std::wstring& name, std::wstring& out) const {
  out.clear();
  Value v;
  const int32_t rc = query(name, v);
  if (rc != kOk) return rc;
  // A stored number gives kWrongType, not its text form.
  if (v.type != ValueType::String) return kWrongType;
  out = v.text;
  return kOk;
}

int32_t Key::getDword(const std::wstring& name, uint32_t& out) const {
  out = 0;
  Value v;
  const int32_t rc = query(name, v);
  if (rc != kOk) return rc;
  if (v.type != ValueType::Dword) return kWrongType;
  out = v.dword;
  return kOk;
}

int32_t Key::removeValue(const std::wstring& name) {
  Db db;
  std::wstring lpath;
  const int32_t ready = prepare(db, lpath, true);
  if (ready != kOk) return ready;
  // The stored name is read before the delete, because afterwards the row and its case are gone.
  const std::wstring stored = storedValueName(db, root_, lpath, name);
  Stmt st(db, "DELETE FROM reg_value WHERE root=? AND lpath=? AND lname=?");
  st.bind(1, rootId(root_)).bind(2, lpath).bind(3, lowerAscii(name));
  if (!st.run()) return kBadDatabase;
  // When no row changed, the value did not exist.
  if (sqlite3_changes(db.handle()) == 0) return kNotFound;
  if (isRunKey(root_, lpath)) removeAutostart(stored);
  return kOk;
}

int32_t Key::subkeyName(uint32_t index, std::wstring& out) const {
  out.clear();
  Db db;
  std::wstring lpath;
  const int32_t ready = prepare(db, lpath, false);
  if (ready != kOk) return ready;
  // Each index is its own query, ordered by lower-cased name with OFFSET, so index n is the n-th
  // child in case-insensitive order. Keys added or removed between calls shift later indexes.
  Stmt st(db, "SELECT name FROM reg_key WHERE root=? AND lparent=? ORDER BY lname LIMIT 1 OFFSET ?");
  st.bind(1, rootId(root_)).bind(2, lpath).bind(3, static_cast<int64_t>(index));
  if (st.step() != SQLITE_ROW) return kNoMoreItems;
  out = utf8ToWide(st.text(0));
  return kOk;
}

int32_t Key::valueName(uint32_t index, std::wstring& out, ValueType* type) const {
  out.clear();
  if (type) *type = ValueType::None;
  Db db;
  std::wstring lpath;
  const int32_t ready = prepare(db, lpath, false);
  if (ready != kOk) return ready;
  Stmt st(db, "SELECT name, type FROM reg_value WHERE root=? AND lpath=? ORDER BY lname LIMIT 1 OFFSET ?");
  st.bind(1, rootId(root_)).bind(2, lpath).bind(3, static_cast<int64_t>(index));
  if (st.step() != SQLITE_ROW) return kNoMoreItems;
  out = utf8ToWide(st.text(0));
  // The stored type number is cast straight to ValueType.
  if (type) *type = static_cast<ValueType>(st.integer(1));
  return kOk;
}

int32_t Key::counts(uint32_t& subkeys, uint32_t& values) const {
  subkeys = values = 0;
  Db db;
  std::wstring lpath;
  const int32_t ready = prepare(db, lpath, false);
  if (ready != kOk) return ready;
  Stmt k(db, "SELECT count(*) FROM reg_key WHERE root=? AND lparent=?");
  k.bind(1, rootId(root_)).bind(2, lpath);
  // The count is narrowed to 32 bits.
  if (k.step() == SQLITE_ROW) subkeys = static_cast<uint32_t>(k.integer(0));
  Stmt v(db, "SELECT count(*) FROM reg_value WHERE root=? AND lpath=?");
  v.bind(1, rootId(root_)).bind(2, lpath);
  if (v.step() == SQLITE_ROW) values = static_cast<uint32_t>(v.integer(0));
  return kOk;
}

int32_t Key::openSub(const std::wstring& sub, Access access, Key& out) const {
  if (!open_) {
    out = Key();
    return kInvalidParameter;
  }
  // open redirects and checks the combined path from the root again.
  return open(root_, path_ + L"\\" + sub, access, view_, out);
}

int32_t Key::createSub(const std::wstring& sub, Key& out, bool* created) const {
  if (!open_) {
    out = Key();
    return kInvalidParameter;
  }
  // A handle opened for reading cannot create subkeys.
  if (access_ != Access::Write) return kAccessDenied;
  return create(root_, path_ + L"\\" + sub, view_, out, created);
}

}  // namespace registry
}  // namespace platform
