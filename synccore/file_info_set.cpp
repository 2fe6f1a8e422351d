// The comparison tasks' record sets (see file_info_set.h).
#include "synccore/file_info_set.h"

#include <json/json.h>

#include "shared/shared_constants.h"
#include "shared/string_util.h"
#include "synccore/engine_globals.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"
#include "synccore/sync_hooks.h"

namespace {

// Every path comparison and index key in this file uses this form: normalised, then lower-cased,
// so two paths that differ only in case get one key.
std::string normalisedKey(const std::string& path) {
  return StringUtil::toLower(FileSyncUtil::normalisePath(path));
}

bool samePath(const std::string& a, const std::string& b) { return normalisedKey(a) == normalisedKey(b); }

// Both normalised and case-blind: equal, or below it at a "/".
bool atOrBelow(const std::string& key, const std::string& folderKey) {
  // Equal keys match, even two empty ones; otherwise an empty folder key matches nothing.
  if (key == folderKey) return true;
  if (folderKey.empty()) return false;
  // The added "/" makes folder "docs" take "docs/a" but not "docsx".
  const std::string prefix = folderKey.back() == '/' ? folderKey : folderKey + "/";
  return key.compare(0, prefix.size(), prefix) == 0;
}

// Two records are one entry when id, exact path, parent and size are equal and their old hashes
// match without regard to case. It is used to skip duplicates and to find what to remove.
bool sameDeleted(const FileInfo& a, const FileInfo& b) {
  return a.file_id == b.file_id && a.file_path == b.file_path && a.parent_id == b.parent_id && a.size == b.size &&
         StringUtil::toLower(file_sync_detail::hashText(a.hash_old)) ==
             StringUtil::toLower(file_sync_detail::hashText(b.hash_old));
}

void appendAll(const FileInfoMap& map, std::list<FileInfo>& out) {
  for (const auto& kv : map) out.insert(out.end(), kv.second.begin(), kv.second.end());
}

}  // namespace

// ---- FileInfoSet ----

void FileInfoSet::setFiles(FileInfoMap map) {
  // The old records leave with the parameter, which is destroyed after the lock guard, so they are
  // freed outside the lock.
  std::lock_guard<std::mutex> hold(filesLock);
  files.swap(map);
}

void FileInfoSet::setFolders(FileInfoMap map) {
  std::lock_guard<std::mutex> hold(foldersLock);
  folders.swap(map);
}

void FileInfoSet::load(FileInfoMap records) {
  FileInfoMap newFolders, newFiles;
  for (auto& kv : records) {
    std::list<FileInfo>& from = kv.second;
    while (!from.empty()) {
      // Stopping here leaves both halves unchanged; records already spliced are dropped with the
      // local maps.
      if (syncStopFlag) return;
      const FileInfo& info = from.front();
      // Type 0 goes to the folders and any other type to the files. Records that share an id, such
      // as several with id -1, keep their order in one list, and splice relinks them rather than
      // copying.
      std::list<FileInfo>& to = (info.type == 0 ? newFolders : newFiles)[info.file_id];
      to.splice(to.end(), from, from.begin());
    }
  }
  setFolders(std::move(newFolders));
  setFiles(std::move(newFiles));
}

void FileInfoSet::addDeletedTo(DeletedPathIndex& index) {
  {
    // Each lock is released before the next is taken, so both are never held at once.
    std::lock_guard<std::mutex> hold(filesLock);
    index.addAll(files);
  }
  std::lock_guard<std::mutex> hold(foldersLock);
  index.addAll(folders);
}

void FileInfoSet::removeFrom(FileInfoMap& map, const FileInfo& info) {
  auto it = map.find(info.file_id);
  if (it == map.end()) return;
  // A real id drops its whole list; only id -1, whose list can hold records of different paths,
  // needs the path to pick one.
  if (info.file_id != -1) {
    map.erase(it);
    return;
  }
  // Only ASCII case is ignored here, without the normalisation samePath applies.
  const std::string wanted = StringUtil::toLower(info.file_path);
  for (auto r = it->second.begin(); r != it->second.end(); ++r) {
    if (syncStopFlag) break;
    if (StringUtil::toLower(r->file_path) == wanted) {
      it->second.erase(r);
      break;
    }
  }
  if (it->second.empty()) map.erase(it);
}

void FileInfoSet::removeFile(const FileInfo& info) {
  std::lock_guard<std::mutex> hold(filesLock);
  removeFrom(files, info);
}

void FileInfoSet::removeFolder(const FileInfo& info) {
  std::lock_guard<std::mutex> hold(foldersLock);
  removeFrom(folders, info);
}

void FileInfoSet::removeById(int64_t id) {
  // Id -1 can sit in both halves; each half is cleared under its own lock in turn.
  if (id == -1) {
    {
      std::lock_guard<std::mutex> hold(foldersLock);
      folders.erase(id);
    }
    std::lock_guard<std::mutex> hold(filesLock);
    files.erase(id);
    return;
  }
  // The folders' lock stays held while the files' lock is taken, the order kept throughout. A hit
  // in the folders leaves the file records of that id alone.
  std::lock_guard<std::mutex> holdFolders(foldersLock);
  if (folders.erase(id) != 0) return;
  std::lock_guard<std::mutex> holdFiles(filesLock);
  files.erase(id);
}

bool FileInfoSet::findById(int64_t id, std::list<FileInfo>& out) {
  out.clear();
  std::lock_guard<std::mutex> holdFolders(foldersLock);
  auto folder = folders.find(id);
  // A positive id found among the folders is answered from them alone. Otherwise folder and file
  // records are joined, folders first; for example, id -1 with one of each gives two records.
  if (id > 0 && folder != folders.end()) {
    out = folder->second;
    return true;
  }
  if (folder != folders.end()) out = folder->second;
  std::lock_guard<std::mutex> holdFiles(filesLock);
  auto file = files.find(id);
  if (file != files.end()) out.insert(out.end(), file->second.begin(), file->second.end());
  return !out.empty();
}

bool FileInfoSet::findOneById(int64_t id, FileInfo& out) {
  std::list<FileInfo> found;
  findById(id, found);
  if (found.size() != 1) return false;
  out = found.front();
  return true;
}

bool FileInfoSet::findByIdAndPath(const std::string& path, int64_t id, FileInfo& out) {
  std::list<FileInfo> found;
  findById(id, found);
  bool matched = false;
  // Matching continues past a hit, so the last matching record wins; out is untouched when none
  // matches.
  for (const FileInfo& info : found) {
    if (syncStopFlag) break;
    if (samePath(info.file_path, path)) {
      out = info;
      matched = true;
    }
  }
  return matched;
}

bool FileInfoSet::findByPath(FileInfo& out, const std::string& path) {
  const std::string key = normalisedKey(path);
  for (int half = 0; half < 2; ++half) {
    // Each pass holds only its own half's lock; every record's key is built and compared in a
    // linear scan.
    std::lock_guard<std::mutex> hold(half == 0 ? foldersLock : filesLock);
    for (const auto& kv : half == 0 ? folders : files) {
      for (const FileInfo& info : kv.second) {
        if (syncStopFlag) return false;
        if (normalisedKey(info.file_path) == key) {
          out = info;
          return true;
        }
      }
    }
  }
  return false;
}

void FileInfoSet::clear() {
  {
    std::lock_guard<std::mutex> hold(foldersLock);
    folders.clear();
  }
  std::lock_guard<std::mutex> hold(filesLock);
  files.clear();
}

std::vector<int64_t> FileInfoSet::fileIds() {
  std::lock_guard<std::mutex> hold(filesLock);
  std::vector<int64_t> ids;
  ids.reserve(files.size());
  for (const auto& kv : files) ids.push_back(kv.first);
  return ids;
}

void FileInfoSet::getFilesOf(int64_t id, std::list<FileInfo>& out) {
  out.clear();
  std::lock_guard<std::mutex> hold(filesLock);
  auto it = files.find(id);
  if (it != files.end()) out = it->second;
}

// The halves are checked in turn, each at its own moment, not as one state.
bool FileInfoSet::empty() {
  {
    std::lock_guard<std::mutex> hold(foldersLock);
    if (!folders.empty()) return false;
  }
  std::lock_guard<std::mutex> hold(filesLock);
  return files.empty();
}

void FileInfoSet::getFolders(std::list<FileInfo>& out) {
  out.clear();
  std::lock_guard<std::mutex> hold(foldersLock);
  appendAll(folders, out);
}

void FileInfoSet::getFiles(std::list<FileInfo>& out) {
  out.clear();
  std::lock_guard<std::mutex> hold(filesLock);
  appendAll(files, out);
}

// Runs with the half's lock held, so the sink is called under that lock; folder must already be a
// normalised key.
void FileInfoSet::tagIn(FileInfoMap& map, const std::string& folder, TagJsonSink* sink) {
  for (auto& kv : map) {
    for (FileInfo& info : kv.second) {
      if (!atOrBelow(normalisedKey(info.file_path), folder)) continue;
      // The stored record itself is tagged, through the loop's reference.
      info.tag = ACTION_DELETE;
      if (sink == nullptr) continue;
      Json::Value v(Json::objectValue);
      v["file_id"] = StringUtil::int64ToString(info.file_id);
      v["file_path"] = info.file_path;
      v["tag"] = ACTION_DELETE;
      sink->applyTagJson(file_sync_detail::compactJson(v));
    }
  }
}

void FileInfoSet::tagSubtreeDeleted(const std::string& path, TagJsonSink* sink) {
  const std::string folder = normalisedKey(path);
  {
    std::lock_guard<std::mutex> hold(foldersLock);
    tagIn(folders, folder, sink);
  }
  std::lock_guard<std::mutex> hold(filesLock);
  tagIn(files, folder, sink);
}

void FileSyncUtil::tagSubtreeDeleted(const std::string& path, FileInfoSet& set, TagJsonSink* comparer) {
  set.tagSubtreeDeleted(path, comparer);
}

// ---- DeletedPathIndex ----

DeletedPathIndex& DeletedPathIndex::instance() {
  // Built once on the first call, even when threads race for it.
  static DeletedPathIndex index;
  return index;
}

std::string DeletedPathIndex::keyOf(const std::string& path) { return normalisedKey(path); }

void DeletedPathIndex::addLocked(const FileInfo& info) {
  // Other statuses are ignored, so whole sets can be handed over, as addDeletedTo does.
  if (info.status != STATUS_DELETED) return;
  // One key can hold several distinct records; a record equal to one already held is kept only
  // once.
  std::list<FileInfo>& list = index_[keyOf(info.file_path)];
  for (const FileInfo& held : list) {
    if (sameDeleted(held, info)) return;
  }
  list.push_back(info);
}

void DeletedPathIndex::add(const FileInfo& info) {
  std::lock_guard<std::mutex> hold(lock_);
  addLocked(info);
}

void DeletedPathIndex::addAll(const std::list<FileInfo>& infos) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const FileInfo& info : infos) {
    if (syncStopFlag) break;
    addLocked(info);
  }
}

void DeletedPathIndex::addAll(const FileInfoMap& records) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& kv : records) {
    for (const FileInfo& info : kv.second) {
      if (syncStopFlag) return;
      addLocked(info);
    }
  }
}

void DeletedPathIndex::remove(const FileInfo& info) {
  std::lock_guard<std::mutex> hold(lock_);
  // The key comes from the record's path, so a record is found only under the path it was added
  // with, case and line ends aside.
  auto it = index_.find(keyOf(info.file_path));
  if (it == index_.end()) return;
  for (auto r = it->second.begin(); r != it->second.end(); ++r) {
    if (syncStopFlag) break;
    if (sameDeleted(*r, info)) {
      it->second.erase(r);
      break;
    }
  }
  if (it->second.empty()) index_.erase(it);
}

void DeletedPathIndex::collectUnder(const std::string& path, std::vector<FileInfo>& out) {
  out.clear();
  // The key is built before the lock is taken; an empty key skips the prefix test and collects the
  // whole index.
  const std::string prefix = keyOf(path);
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& kv : index_) {
    if (syncStopFlag) break;
    if (!prefix.empty() && !atOrBelow(kv.first, prefix)) continue;
    out.insert(out.end(), kv.second.begin(), kv.second.end());
  }
}

void DeletedPathIndex::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  index_.clear();
}
