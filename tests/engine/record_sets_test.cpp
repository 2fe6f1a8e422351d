// The comparison tasks' record sets, alone and under concurrent use.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "synccore/engine_globals.h"
#include "synccore/file_info_set.h"
#include "synccore/file_sync_util.h"
#include "synccore/sync_hooks.h"

namespace {

FileInfo rec(int64_t id, const std::string& path, int type, const std::string& status = "",
             const std::string& md5 = "0123456789abcdef0123456789abcdef") {
  FileInfo f;
  f.file_id = id;
  f.file_path = path;
  f.type = static_cast<uint8_t>(type);
  f.status = status;
  FileInfo::setHash(f.hash_old, md5);
  return f;
}

std::vector<std::string> paths(const std::list<FileInfo>& l) {
  std::vector<std::string> out;
  for (const FileInfo& f : l) out.push_back(f.file_path);
  return out;
}

FileInfoMap byId(const std::vector<FileInfo>& v) {
  FileInfoMap m;
  for (const FileInfo& f : v) m[f.file_id].push_back(f);
  return m;
}

struct TagRecorder : TagJsonSink {
  void applyTagJson(const std::string& json) override { texts.push_back(json); }
  std::vector<std::string> texts;
};

TEST(FileInfoSet, LookUpsByIdAndPath) {
  FileInfoSet set;
  set.load(byId({rec(7, "/s/a", 0), rec(7, "/s/a.txt", 1), rec(-1, "/s/new1", 0), rec(-1, "/s/New2", 1),
                 rec(-1, "/s/new2", 1), rec(0, "/s/zero", 1), rec(9, "/s/b", 1), rec(9, "/s/B/", 1)}));
  std::list<FileInfo> found;
  // An id above 0 held by both halves: only the folder.
  ASSERT_TRUE(set.findById(7, found));
  EXPECT_EQ(paths(found), (std::vector<std::string>{"/s/a"}));
  // Id -1: folders before files.
  ASSERT_TRUE(set.findById(-1, found));
  EXPECT_EQ(paths(found), (std::vector<std::string>{"/s/new1", "/s/New2", "/s/new2"}));
  FileInfo one;
  EXPECT_FALSE(set.findOneById(9, one));
  ASSERT_TRUE(set.findOneById(0, one));
  EXPECT_EQ(one.file_path, "/s/zero");
  // The later of two matches is kept.
  ASSERT_TRUE(set.findByIdAndPath("/S/b", 9, one));
  EXPECT_EQ(one.file_path, "/s/B/");
  // A path search ignores case and outer separators; folders come first.
  ASSERT_TRUE(set.findByPath(one, "/S/A/"));
  EXPECT_EQ(one.type, 0);
  EXPECT_FALSE(set.findByPath(one, "/s/ab"));

  // Id -1: only the first record of the path (case-blind) goes.
  set.removeFile(rec(-1, "/s/new2", 1));
  set.getFiles(found);
  EXPECT_EQ(paths(found), (std::vector<std::string>{"/s/new2", "/s/zero", "/s/a.txt", "/s/b", "/s/B/"}));
  set.removeFile(rec(-1, "/S/NEW2", 1));
  set.removeById(7);  // the folder half holds 7: the file stays
  set.getFolders(found);
  EXPECT_EQ(paths(found), (std::vector<std::string>{"/s/new1"}));
  set.getFiles(found);
  EXPECT_EQ(paths(found), (std::vector<std::string>{"/s/zero", "/s/a.txt", "/s/b", "/s/B/"}));
  set.removeFile(rec(9, "/s/other", 1));  // any other id: every record of it
  EXPECT_FALSE(set.findById(9, found));
}

TEST(FileInfoSet, TaggingTheSubtreeAndAStoppedLoad) {
  FileInfoSet set;
  set.load(byId({rec(1, "/s/a", 0), rec(2, "/s/a/b.txt", 1), rec(3, "/s/ab", 1), rec(4, "/S/A/c", 0)}));
  TagRecorder sink;
  FileSyncUtil::tagSubtreeDeleted("/s/a/", set, &sink);
  std::list<FileInfo> all, files;
  set.getFolders(all);
  set.getFiles(files);
  all.insert(all.end(), files.begin(), files.end());
  for (const FileInfo& f : all) EXPECT_EQ(f.tag, f.file_path == "/s/ab" ? "" : "delete") << f.file_path;
  ASSERT_EQ(sink.texts.size(), 3u);
  EXPECT_EQ(sink.texts[0], "{\"file_id\":\"1\",\"file_path\":\"/s/a\",\"tag\":\"delete\"}\n");

  syncStopFlag = true;
  set.load(byId({rec(5, "/s/x", 0)}));
  syncStopFlag = false;
  set.getFolders(all);
  EXPECT_EQ(all.size(), 2u);
}

TEST(DeletedPathIndex, KeysDuplicatesAndTheFolderWalk) {
  DeletedPathIndex& index = DeletedPathIndex::instance();
  index.clear();
  index.add(rec(1, "/s/a/live.txt", 1, "1"));  // not deleted: ignored
  index.add(rec(2, "/s/a", 0, "2"));
  index.add(rec(3, "/s/a/b", 1, "2"));
  index.add(rec(3, "/s/a/b", 1, "2"));
  index.add(rec(3, "/s/a/b", 1, "2", "0123456789ABCDEF0123456789ABCDEF"));
  index.addAll({rec(4, "/S/A/x", 1, "2"), rec(4, "/s/a/x", 1, "2"), rec(5, "/s/ab", 1, "2")});
  std::vector<FileInfo> out;
  index.collectUnder("/S/a/", out);
  std::vector<std::string> got;
  for (const FileInfo& f : out) got.push_back(f.file_path);
  EXPECT_EQ(got, (std::vector<std::string>{"/s/a", "/s/a/b", "/S/A/x", "/s/a/x"}));
  index.collectUnder("", out);
  EXPECT_EQ(out.size(), 5u);

  index.remove(rec(4, "/s/a/x", 1, "2"));
  index.remove(rec(3, "/s/a/b", 1, "2", "0123456789ABCDEF0123456789ABCDEF"));
  index.collectUnder("/s/a", out);
  got.clear();
  for (const FileInfo& f : out) got.push_back(f.file_path);
  EXPECT_EQ(got, (std::vector<std::string>{"/s/a", "/S/A/x"}));
  index.clear();
}

// Readers and writers on one set and the index at once, as the comparison
// passes and the handler task use them: the set's two halves are always
// locked in the same order and the index under its own lock, so the threads
// neither deadlock nor see a record half written (a build with
// -fsanitize=thread reports no race here).
TEST(RecordSets, ConcurrentReadersAndWriters) {
  FileInfoSet set;
  DeletedPathIndex& index = DeletedPathIndex::instance();
  index.clear();
  constexpr int kRounds = 400;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      set.load(byId({rec(i, "/s/d" + std::to_string(i), 0), rec(i, "/s/f" + std::to_string(i), 1),
                     rec(-1, "/s/n", 1)}));
      index.add(rec(i, "/s/d/" + std::to_string(i), 1, "2"));
    }
    ++done;
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      set.removeById(i % 7);
      set.removeFile(rec(-1, "/S/N", 1));
      FileSyncUtil::tagSubtreeDeleted("/s", set, nullptr);
      index.remove(rec(i / 2, "/s/d/" + std::to_string(i / 2), 1, "2"));
    }
    ++done;
  });
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      std::list<FileInfo> l;
      std::vector<FileInfo> v;
      FileInfo one;
      for (int i = 0; i < kRounds; ++i) {
        set.findById(i % 5, l);
        set.findById(-1, l);
        set.findByIdAndPath("/s/d3", 3, one);
        set.findByPath(one, "/s/f2");
        set.getFolders(l);
        set.getFiles(l);
        index.collectUnder("/s/d", v);
      }
      ++done;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(done.load(), 4);
  std::list<FileInfo> folders;
  set.getFolders(folders);
  for (const FileInfo& f : folders) EXPECT_EQ(f.type, 0);
  index.clear();
}

}  // namespace
