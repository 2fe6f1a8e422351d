/*
 * Keeps an INI file's sections in a name-ordered map and keeps the file open in "ab+" mode between
 * calls. open reads the whole file through parse, which turns header, key and comment lines into
 * sections. getValue, setValue, deleteKey and deleteSection then work only on the in-memory map,
 * each under the recursive lock, and each refuses to act while no file is open. Nothing reaches
 * the disk until save, which closes the stream, writes render's text as a replacement file and
 * reopens it.
 */
#include "shared/ini_file.h"

#include <strings.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/private_files.h"
#include "platform/text.h"
#include "shared/encode_util.h"
#include "shared/string_util.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Any line whose trimmed length is this many bytes or more is skipped whole by parse, whatever it
// holds.
constexpr size_t kMaxLine = 1024;

// The byte comparison ignores case, so "Size" and "SIZE" name the same key; section names are map
// keys and so must match exactly.
bool sameKey(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// A linear search that returns the first matching entry, or entries.end() when none matches.
std::vector<IniKeyEntry>::iterator findKey(IniSection& section, const std::string& key) {
  auto it = section.entries.begin();
  for (; it != section.entries.end(); ++it)
    if (sameKey(it->key, key)) break;
  return it;
}

}  // namespace

IniFile::IniFile() = default;

IniFile::~IniFile() { close(); }

bool IniFile::open(const std::string& utf8Path) { return open(EncodeUtil::utf8ToWide(utf8Path)); }

// The map is cleared first, so a failed open leaves no sections and isOpen false. "ab+" creates a
// missing file without truncating it and allows reads from any position.
bool IniFile::open(const std::wstring& path) {
  Guard g(lock_);
  sections_.clear();
  path_ = path;
  close();
  FILE* f = platform::openPrivateStream(platform::wideToUtf8(path_), "ab+");
  if (f == nullptr) return false;
  file_ = f;
  parse(f);  // an empty file simply gives no sections
  return true;
}

bool IniFile::isOpen() const { return file_.load() != nullptr; }

bool IniFile::parse(FILE* file) {
  Guard g(lock_);
  if (file == nullptr) return false;
  // The read starts from the beginning, since an append-mode stream may sit at the end of the
  // file.
  std::fseek(file, 0, SEEK_SET);
  std::string text;
  char chunk[1024];
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, file);
    if (n == 0) break;
    text.append(chunk, n);
  }
  if (text.empty()) return false;
  // Text after the first NUL byte is dropped: "[a]\0junk" parses as "[a]".
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);

  std::string comments;  // comment lines waiting for their section or key
  std::string current;   // the section key lines go to; empty: ignore them
  // Splitting on "\n" and trimming "\r" accepts both Unix and "\r\n" line ends.
  for (const std::string& raw : StringUtil::split(text, "\n")) {
    const std::string line = StringUtil::trim(raw, " \r\n");
    if (line.empty() || line.size() >= kMaxLine) continue;
    if (line[0] == ';') {
      comments += line + "\r\n";
    } else if (line[0] == '[') {
      const size_t close = line.find(']');
      // A "[" line with no "]" drops the pending comments but keeps the current section, so the
      // key lines after it still land there.
      if (close == std::string::npos) {
        comments.clear();
        continue;
      }
      const std::string name = StringUtil::trim(line.substr(1, close - 1), " \r\n[]");
      // A header such as "[]" or "[ ]" leaves no section current, so key lines up to the next
      // valid header are dropped.
      if (name.empty()) {
        comments.clear();
        current.clear();
        continue;
      }
      IniSection section;
      section.name = name;
      if (!comments.empty()) {
        section.comment = StringUtil::trim(comments, " \r\n");
        comments.clear();
      }
      // A later header of the same name replaces the earlier section whole.
      sections_[name] = section;
      current = name;
    } else {
      const size_t eq = line.find('=');
      // Key lines that come before the first valid header have no section and are skipped.
      if (eq == std::string::npos || current.empty()) continue;
      IniKeyEntry entry;
      entry.key = StringUtil::trim(line.substr(0, eq), " \r\n=");
      if (entry.key.empty()) {
        // A line such as "=x": the rest of this section is ignored.
        current.clear();
        continue;
      }
      entry.value = StringUtil::trim(line.substr(eq + 1), " \r\n");
      entry.comment = StringUtil::trim(comments, " \r\n");
      comments.clear();
      // Duplicate keys are all kept in file order; findKey later returns the first one.
      sections_[current].entries.push_back(entry);
    }
  }
  return true;
}

bool IniFile::getValue(std::string& out, const std::string& section, const std::string& key,
                       const std::string& def) {
  Guard g(lock_);
  // out holds def on every failure path, so callers can use it without checking the result.
  out = def;
  if (!isOpen()) return false;
  const std::string name = StringUtil::trim(section, " \r\n");
  if (name.empty()) return false;
  auto sec = sections_.find(name);
  if (sec == sections_.end()) return false;
  auto entry = findKey(sec->second, StringUtil::trim(key, " \r\n="));
  if (entry == sec->second.entries.end()) return false;
  out = entry->value;
  return true;
}

bool IniFile::setValue(const std::string& section, const std::string& key, const std::string& value,
                       const std::string& comment) {
  Guard g(lock_);
  if (!isOpen()) return false;
  // Brackets are trimmed here, so setValue("[a]", ...) writes to section "a".
  const std::string name = StringUtil::trim(section, " \r\n[]");
  if (name.empty()) return false;
  IniKeyEntry entry;
  entry.key = StringUtil::trim(key, " \r\n=");
  entry.value = StringUtil::trim(value, " \r\n");
  // Comment markers are stripped and a single ';' is put back: "# note" is stored as ";note".
  entry.comment = StringUtil::trim(comment, " \r\n;#");
  if (!entry.comment.empty()) entry.comment = ";" + entry.comment;
  // An empty key is rejected before the map is touched, so no empty section is created.
  if (entry.key.empty()) return false;

  auto sec = sections_.find(name);
  if (sec == sections_.end()) {
    IniSection fresh;
    fresh.name = name;
    fresh.entries.push_back(entry);
    sections_.emplace(name, fresh);
    return true;
  }
  auto found = findKey(sec->second, entry.key);
  if (found != sec->second.entries.end()) {
    found->value = entry.value;
    // The existing entry keeps its position and its original key spelling. Its comment is
    // replaced, even by an empty one.
    found->comment = entry.comment;
  } else {
    sec->second.entries.push_back(entry);
  }
  return true;
}

bool IniFile::deleteKey(const std::string& section, const std::string& key) {
  Guard g(lock_);
  if (!isOpen()) return false;
  const std::string name = StringUtil::trim(section, " \r\n[]");
  const std::string k = StringUtil::trim(key, " \r\n=");
  if (name.empty() || k.empty()) return false;
  auto sec = sections_.find(name);
  if (sec == sections_.end()) return false;
  auto entry = findKey(sec->second, k);
  if (entry == sec->second.entries.end()) return false;
  sec->second.entries.erase(entry);
  return true;
}

bool IniFile::deleteSection(const std::string& section) {
  Guard g(lock_);
  if (!isOpen()) return false;
  const std::string name = StringUtil::trim(section, " \r\n[]");
  if (name.empty()) return false;
  return sections_.erase(name) > 0;
}

bool IniFile::isEmpty() {
  Guard g(lock_);
  return sections_.empty();
}

std::string IniFile::render() const {
  std::string out;
  // std::map iterates in name order, so the written sections can come out in a different order
  // from the one they were read in.
  for (const auto& item : sections_) {
    const IniSection& section = item.second;
    if (!section.comment.empty()) out += section.comment + "\r\n";
    out += "[" + section.name + "]\r\n";
    for (const IniKeyEntry& entry : section.entries) {
      // Entries with an empty key are never written.
      if (entry.key.empty()) continue;
      if (!entry.comment.empty()) out += entry.comment + "\r\n";
      out += entry.key + "=" + entry.value + "\r\n";
    }
  }
  return out;
}

bool IniFile::save() {
  Guard g(lock_);
  if (!isOpen()) return false;
  // The stream is closed first and reopened on the same path after the replacement, so file_
  // refers to the file just written.
  close();
  // The new content goes to a temporary file that replaces the old one only
  // once it is complete on disk: a crash or a full disk leaves the old state.
  const std::string path = platform::wideToUtf8(path_);
  // When the replacement fails, the object stays closed and isOpen is false until open is called
  // again.
  if (!platform::replaceFile(path, render(), 0600, false)) return false;
  FILE* f = platform::openPrivateStream(path, "ab+");
  if (f == nullptr) return false;
  file_ = f;
  return true;
}

bool IniFile::close() {
  Guard g(lock_);
  // exchange hands the stream to only one caller, so a FILE is closed once even when close runs
  // twice.
  FILE* f = file_.exchange(nullptr);
  if (f == nullptr) return false;
  return std::fclose(f) == 0;
}

// Only the sections go; path_ and the stream stay, so a later save writes an empty file.
void IniFile::clear() {
  Guard g(lock_);
  sections_.clear();
}
