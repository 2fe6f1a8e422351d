#pragma once
// IniFile: the INI parser and writer of the block-state files. It keeps its
// file open between calls and guards every operation with a recursive mutex,
// so the threads of one download can share one object.
//
// Format: lines end with "\n" ("\r" and outer blanks ignored when reading);
// ";" lines are comments attached to the next section or key; "[name]" heads
// a section; "key=value" lines belong to the current section. Written files
// use "\r\n", sections in name order, no blank lines, no spaces around "=".
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct IniKeyEntry {
  std::string key;
  std::string value;
  std::string comment;  // empty, or ";" lines joined by "\r\n"
};

struct IniSection {
  std::string comment;  // empty, or ";" lines joined by "\r\n"
  std::string name;
  std::vector<IniKeyEntry> entries;  // file order; names matched case-blind, first wins
};

class IniFile {
 public:
  IniFile();
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Opens (creating a missing file, 0600) and reads the file; drops the
  // sections held before. False when the file cannot be opened, or when its
  // name holds anything but a plain file of this user (a link, a pipe).
  bool open(const std::string& utf8Path);
  bool open(const std::wstring& path);
  bool isOpen() const;

  // out = the value of the first key equal to `key` (case-blind) in the
  // section named exactly `section`, else `def`.
  bool getValue(std::string& out, const std::string& section, const std::string& key,
                const std::string& def);
  // Sets a value in memory; creates the section or key when missing.
  bool setValue(const std::string& section, const std::string& key, const std::string& value,
                const std::string& comment = std::string());
  bool deleteKey(const std::string& section, const std::string& key);
  bool deleteSection(const std::string& section);
  bool isEmpty();
  // Rewrites the file from the sections, in one step (temporary file, flush,
  // rename). The object stays open after a successful save; a failed save
  // leaves the old file as it was and the object closed.
  bool save();
  bool close();
  // Drops every section; the file is not touched.
  void clear();
  // Reads the sections from an open file; false when there is nothing to read.
  bool parse(FILE* file);

 private:
  std::string render() const;

  mutable std::recursive_mutex lock_;
  std::wstring path_;
  std::atomic<FILE*> file_{nullptr};  // read without the lock by isOpen
  std::map<std::string, IniSection> sections_;
};
