#pragma once
// The comparison tasks' record sets.
//
// FileInfoSet: records by server id, folders (type 0) and files apart, each
// half behind its own lock. An operation that needs both halves takes the
// folders' lock first; none takes them the other way round.
//
// DeletedPathIndex: the one index of the library of the records the server
// reports as deleted (status "2"), keyed by their local path in ASCII lower
// case with line ends and outer "/" trimmed, behind one lock.
//
// Paths are compared in their normalised form (line ends and outer "/"
// trimmed, an absolute path keeping its root) without regard to ASCII case.
// Records are always copied in and out; nothing refers into a set once its
// lock is released.
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "include/file_info.h"

class DeletedPathIndex;
class TagJsonSink;

class FileInfoSet {
 public:
  void setFiles(FileInfoMap files);
  void setFolders(FileInfoMap folders);
  // Splits the records into folders and files and stores both; a stop
  // request during the split stores nothing. The records are moved, not
  // copied: pass the map with std::move where it is not needed after.
  void load(FileInfoMap records);
  // Id -1: the first record of that path (case-blind); any other id: every
  // record of the id.
  void removeFile(const FileInfo& info);
  void removeFolder(const FileInfo& info);
  // Id -1 from both halves; another id from the folders when they hold it,
  // else from the files.
  void removeById(int64_t id);
  // True only when the id has exactly one record.
  bool findOneById(int64_t id, FileInfo& out);
  // Id above 0: the folders' records when they hold it, else the files';
  // id 0 or below: folders first, then files.
  bool findById(int64_t id, std::list<FileInfo>& out);
  // The last record of the id whose path equals `path`.
  bool findByIdAndPath(const std::string& path, int64_t id, FileInfo& out);
  // The first folder, else the first file, whose path equals `path`.
  bool findByPath(FileInfo& out, const std::string& path);
  void clear();
  // True when neither half holds a record.
  bool empty();
  void getFolders(std::list<FileInfo>& out);
  void getFiles(std::list<FileInfo>& out);
  // The ids of the file records, ascending; the file records of one id, in
  // list order (`out` emptied first). Together they walk what getFiles
  // lists, one id's records at a time.
  std::vector<int64_t> fileIds();
  void getFilesOf(int64_t id, std::list<FileInfo>& out);

  // DeletedPathIndex::addAll of the file records, then of the folder records,
  // handing each record over in place instead of copying the halves out.
  void addDeletedTo(DeletedPathIndex& index);

  // Sets TAG "delete" on every record at or below the folder, folders first,
  // and hands each to `sink` (when given) to tag its file row too.
  void tagSubtreeDeleted(const std::string& path, TagJsonSink* sink);

 private:
  static void removeFrom(FileInfoMap& map, const FileInfo& info);
  static void tagIn(FileInfoMap& map, const std::string& folder, TagJsonSink* sink);

  std::mutex filesLock;
  FileInfoMap files;
  std::mutex foldersLock;
  FileInfoMap folders;
};

class DeletedPathIndex {
 public:
  static DeletedPathIndex& instance();

  void add(const FileInfo& info);
  void addAll(const std::list<FileInfo>& infos);
  // The same for records by id, in id and list order.
  void addAll(const FileInfoMap& records);
  void remove(const FileInfo& info);
  // The records at or below a folder, in key order; an empty path takes all.
  void collectUnder(const std::string& path, std::vector<FileInfo>& out);
  void clear();

  // The key of a path: ASCII lower case, line ends and outer "/" trimmed.
  static std::string keyOf(const std::string& path);

 private:
  void addLocked(const FileInfo& info);

  std::mutex lock_;
  std::map<std::string, std::list<FileInfo>> index_;
};
