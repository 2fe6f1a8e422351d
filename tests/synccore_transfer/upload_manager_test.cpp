// The upload manager over a recording upload queue, with the server's record
// of each uploaded file read back from the test server: what it queues, the
// request it builds, how many it lets run, what a success writes and
// announces, how failures end, files in use and a pause in the middle.
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "shared/encode_util.h"
#include "shared/shared_constants.h"
#include "synccore/engine_globals.h"
#include "synccore/engine_runtime.h"
#include "synccore/file_upload_manager.h"
#include "transfer_env.h"

using enginetest::EngineEnv;
using namespace transfertest;

namespace {

FileUploadManager& um() { return *FileUploadManager::getInstance(); }

std::string mine(const std::string& rel) { return "/" + EncodeUtil::wideToUtf8(FOLDER_MY_FILES) + rel; }

// A local file below 我的文件 with its row as the file watcher leaves it.
FileInfo localFile(TransferEnv& t, const std::string& rel, const std::string& bytes) {
  const std::string path = t.localFile(t.env.myFiles() + rel, bytes);
  FileInfo r = EngineEnv::record(path, -1, 1);
  r.size = static_cast<int64_t>(bytes.size());
  r.changed = 1;
  r.tag = "create";
  t.env.addFile(r);
  return r;
}

// The upload of `r` ends well: the server gets the file, the manager the report.
void finish(TransferEnv& t, const FileInfo& r, const std::string& rel) {
  const int64_t id = t.s.server.putFileFromDisk(t.s.ann, rel, r.file_path);
  uploadProgressCallback(uploadReport(std::to_string(id), r.file_path, r.size, "success"), 0);
}

size_t uploadedCount() { return noticesWithId("5").size(); }

// The uploads a few pump ticks start once the fake clock moved on `seconds`.
size_t startsAfterSeconds(TransferEnv& t, int64_t seconds) {
  const size_t before = t.upload.requests().size();
  fakeSeconds += seconds;
  for (int tick = 0; tick < 3; ++tick) um().startUploads();
  return t.upload.requests().size() - before;
}

}  // namespace

TEST(UploadManager, AddResults) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  t.select(mine(""));
  t.select(mine("/off"), 0);
  const FileInfo a = localFile(t, "/docs/a.txt", "aaaa");
  const FileInfo off = localFile(t, "/off/b.txt", "bb");
  const FileInfo tmp = localFile(t, "/docs/~$a.txt", "x");
  const int64_t saved = maxFileSize;
  maxFileSize = 1000;
  FileInfo atLimit = a;
  atLimit.size = 1000;
  FileInfo folder = a;
  folder.type = 0;
  struct Case {
    const char* what;
    FileInfo record;
    int result;
  } cases[] = {{"size at the limit", atLimit, 1}, {"a folder", folder, 0}, {"not selected", off, 1},
               {"ignored name", tmp, 1},          {"new", a, 3},           {"waiting", a, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(um().addUploadFileInfo(c.record), c.result);
  }
  maxFileSize = saved;
  EXPECT_EQ(um().waitingCount(), 1u);
  um().startUploads();
  EXPECT_EQ(um().runningCount(), 1u);
  EXPECT_EQ(um().addUploadFileInfo(a), 2);
  EXPECT_EQ(um().waitingCount(), 0u);

  // The running file is found by its path whatever the letter case and the
  // separators at its end.
  const std::string docs = t.env.myFiles() + "/docs";
  for (const std::string& variant : {docs + "/A.TXT", docs + "/a.txt/", t.env.myFiles() + "/DOCS/a.TXT//"}) {
    SCOPED_TRACE(variant);
    ASSERT_EQ(um().runningCount(), 1u);
    um().removeUploadingFileInfo(variant);
    EXPECT_EQ(um().runningCount(), 0u);
    ASSERT_EQ(um().addUploadFileInfo(a), 3);
    um().startUploads();
  }
}

TEST(UploadManager, RequestText) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  t.select(mine(""));
  t.select("/" + EncodeUtil::wideToUtf8(FOLDER_GROUP_FILES) + "/g", 1, 0);
  FileInfo fresh = EngineEnv::record(t.env.myFiles() + "/docs/a.txt", -1, 1);
  fresh.parent_id = -1;
  FileInfo known = EngineEnv::record(t.env.myFiles() + "/docs/a.txt", 42, 1);
  known.parent_id = 7;
  FileInfo group = EngineEnv::record(t.env.groups() + "/g/x.txt", 5, 1);
  group.parent_id = 3;
  struct Case {
    const char* what;
    FileInfo record;
    std::string text;
  } cases[] = {
      {"new file", fresh,
       "{\"id\":\"\",\"local_path\":\"" + fresh.file_path +
           "\",\"owner\":\"\",\"owner_type\":\"0\",\"parent\":\"-1\",\"remote_path\":\"/docs/a.txt\",\"type\":1}\n"},
      {"known id", known,
       "{\"id\":\"42\",\"local_path\":\"" + known.file_path +
           "\",\"owner\":\"\",\"owner_type\":\"0\",\"parent\":\"7\",\"remote_path\":\"/docs/a.txt\",\"type\":1}\n"},
      {"group file", group,
       "{\"id\":\"5\",\"local_path\":\"" + group.file_path +
           "\",\"owner\":\"\",\"owner_type\":\"1\",\"parent\":\"3\",\"remote_path\":\"/x.txt\",\"type\":1}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FileUploadManager::buildUploadRequest(c.record), c.text);
  }
  // The pump hands exactly that text to the upload queue.
  const FileInfo a = localFile(t, "/docs/a.txt", "aaaa");
  ASSERT_EQ(um().addUploadFileInfo(a), 3);
  um().startUploads();
  ASSERT_EQ(t.upload.requests().size(), 1u);
  EXPECT_EQ(t.upload.requests()[0], FileUploadManager::buildUploadRequest(a));
}

TEST(UploadManager, SuccessWritesTheServersRecordAndAnnounces) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  t.select(mine(""));
  const FileInfo a = localFile(t, "/docs/a.txt", "hello");
  ASSERT_EQ(um().addUploadFileInfo(a), 3);
  um().startUploads();
  uploadProgressCallback(uploadReport("-1", a.file_path, 5, "loading"), 0);
  EXPECT_TRUE(hasNotice("7", "{\"file_path\":\"" + a.file_path +
                                 "\",\"msg\":\"文件正在上传\",\"msg_id\":\"7\",\"msg_time\":\"@T@\",\"now_size\":\"2\","
                                 "\"size\":\"5\",\"type\":\"tray_msg\"}\n"));
  t.s.server.clearRequests();
  finish(t, a, "/docs/a.txt");
  EXPECT_EQ(t.s.server.requests("/files/onemeta").size(), 1u);
  EXPECT_TRUE(um().isIdle());
  const Json::Value row = t.env.fileRow(a.file_path);
  const auto server = t.s.server.find(t.s.ann, "/docs/a.txt");
  ASSERT_TRUE(server.has_value());
  EXPECT_EQ(row["file_id"].asString(), std::to_string(server->id));
  EXPECT_EQ(row["parent_id"].asString(), std::to_string(server->parent));
  EXPECT_EQ(row["hash_old"].asString(), "5d41402abc4b2a76b9719d911017c592");
  EXPECT_EQ(row["hash_new"].asString(), "");
  EXPECT_EQ(row["changed"].asString(), "0");
  EXPECT_EQ(row["tag"].asString(), "");
  EXPECT_TRUE(hasNotice("5", "{\"file_path\":\"" + a.file_path +
                                 "\",\"msg\":\"文件上传成功\",\"msg_id\":\"5\",\"msg_time\":\"@T@\",\"size\":\"5\","
                                 "\"type\":\"tray_msg\"}\n"));
  EXPECT_EQ(um().getTotalBytes(), 5u);
  EXPECT_EQ(um().getCompletedBytes(), 5u);

  // A success the server cannot confirm writes nothing and fails the upload.
  const FileInfo b = localFile(t, "/docs/b.txt", "bye");
  ASSERT_EQ(um().addUploadFileInfo(b), 3);
  um().startUploads();
  uploadProgressCallback(uploadReport("987654", b.file_path, 3, "success"), 0);
  EXPECT_TRUE(hasNotice("6", "{\"file_path\":\"" + b.file_path +
                                 "\",\"msg\":\"文件上传失败\",\"msg_id\":\"6\",\"msg_time\":\"@T@\",\"size\":\"3\","
                                 "\"type\":\"tray_msg\"}\n"));
  EXPECT_EQ(t.env.fileRow(b.file_path)["file_id"].asString(), "-1");
  EXPECT_EQ(t.env.fileRow(b.file_path)["changed"].asString(), "1");
}

// A failed upload keeps its change and is tried again after 1, 2, 4 ...
// minutes; the third failure in a row is told once, a full quota once for
// all files; a success resets the count, a login tries again at once.
TEST(UploadManager, FailuresAreTriedAgainWithGrowingDelaysAndToldOnce) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  engine_runtime::setClockForTest(fakeNow, noSleep);
  t.select(mine(""));
  const FileInfo a = localFile(t, "/docs/a.txt", "hello");
  ASSERT_EQ(um().addUploadFileInfo(a), 3);
  auto startsAfter = [&](int64_t seconds) { return startsAfterSeconds(t, seconds); };
  auto fail = [&](const FileInfo& f, int code) {
    uploadProgressCallback(uploadReport("-1", f.file_path, 5, "fail", code), 0);
  };
  ASSERT_EQ(startsAfter(0), 1u);
  const int64_t delays[] = {60, 120, 240, 480};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    fail(a, 7501);
    EXPECT_TRUE(um().isIdle()) << "a waiting retry keeps no cycle open";
    EXPECT_EQ(um().addUploadFileInfo(a), 2) << "a pass finds it waiting";
    EXPECT_EQ(startsAfter(delays[i] - 1), 0u);
    EXPECT_EQ(noticesWithId("6").size(), i >= 2 ? 1u : 0u);
    EXPECT_EQ(startsAfter(1), 1u);
  }
  EXPECT_EQ(t.env.fileRow(a.file_path)["changed"].asString(), "1");
  EXPECT_EQ(FileUploadManager::retryDelaySeconds(6), 1800);
  EXPECT_EQ(FileUploadManager::retryDelaySeconds(40), 1800);

  // A success resets the count: the next failure waits a minute again.
  finish(t, a, "/docs/a.txt");
  ASSERT_EQ(uploadedCount(), 1u);
  ASSERT_EQ(um().addUploadFileInfo(a), 3);
  ASSERT_EQ(startsAfter(0), 1u);
  fail(a, 7501);
  EXPECT_EQ(startsAfter(59), 0u);
  EXPECT_EQ(startsAfter(1), 1u);
  fail(a, 7501);

  // A later pass's record of a file that waits for its next try replaces the
  // one that failed (its folder made again on the server has a new id): the
  // try goes with it.
  FileInfo again = a;
  again.parent_id = a.parent_id + 1000;
  EXPECT_EQ(um().addUploadFileInfo(again), 2);
  ASSERT_EQ(startsAfter(120), 1u);
  EXPECT_EQ(t.upload.requests().back(), FileUploadManager::buildUploadRequest(again));
  fail(a, 7501);

  // A full quota: told once for every file, tried again at a login.
  const FileInfo b = localFile(t, "/docs/b.txt", "bbb");
  const FileInfo c = localFile(t, "/docs/c.txt", "ccc");
  ASSERT_EQ(um().addUploadFileInfo(b), 3);
  ASSERT_EQ(um().addUploadFileInfo(c), 3);
  ASSERT_EQ(startsAfter(0), 2u);
  fail(b, 609);
  fail(c, 609);
  EXPECT_EQ(noticesWithId("39").size(), 1u);
  EXPECT_EQ(t.env.fileRow(b.file_path)["changed"].asString(), "1");
  um().retryNow();
  EXPECT_EQ(startsAfter(0), 3u);
  fail(b, 609);
  EXPECT_EQ(noticesWithId("39").size(), 2u) << "told again after the login";
  EXPECT_EQ(uploadedCount(), 1u);
}

// A failure the engine caused itself (its pause, the requests a sync-now
// aborts, reported during the run or just after it) is no failure of the
// file: it is started again at once and counts towards no delay; the next
// real failure waits the first minute.
TEST(UploadManager, FailuresTheEngineCausedAreNotCounted) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  engine_runtime::setClockForTest(fakeNow, noSleep);
  t.select(mine(""));
  const FileInfo a = localFile(t, "/docs/a.txt", "hello");
  auto startsAfter = [&](int64_t seconds) { return startsAfterSeconds(t, seconds); };
  auto fail = [&] { uploadProgressCallback(uploadReport("-1", a.file_path, 5, "fail", 7522), 0); };
  struct Case {
    const char* what;
    std::function<void()> cause;
  } cases[] = {
      {"paused", [&] {
         um().paused = true;
         fail();
         um().paused = false;
       }},
      {"during a sync-now", [&] {
         um().syncNowBegins();
         fail();
         um().syncNowEnds();
       }},
      {"just after a sync-now", [&] {
         um().syncNowBegins();
         um().syncNowEnds();
         fakeSeconds += 2;
         fail();
       }},
  };
  ASSERT_EQ(um().addUploadFileInfo(a), 3);
  ASSERT_EQ(startsAfter(0), 1u);
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      c.cause();
      EXPECT_EQ(um().retryingCount(), 0u);
      EXPECT_EQ(startsAfter(0), 1u);
    }
  }
  EXPECT_TRUE(noticesWithId("6").empty());
  fakeSeconds += 3;
  fail();
  EXPECT_EQ(startsAfter(59), 0u);
  EXPECT_EQ(startsAfter(1), 1u);
}

// An upload that ended while a sync-now aborted the look-up of its server
// record stays running (a pass's new upload of it is told it runs) and is
// written and told once the run has let the requests go.
TEST(UploadManager, ASuccessWhoseRecordASyncNowKeptUnreadIsWrittenAfterIt) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  engine_runtime::setClockForTest(fakeNow, noSleep);
  t.select(mine(""));
  const FileInfo a = localFile(t, "/docs/a.txt", "hello");
  ASSERT_EQ(um().addUploadFileInfo(a), 3);
  um().startUploads();
  um().syncNowBegins();
  t.s.server.armFault({testserver::FaultKind::Status, "/files/onemeta", 500, 100});
  finish(t, a, "/docs/a.txt");
  EXPECT_TRUE(noticesWithId("6").empty());
  EXPECT_EQ(t.env.fileRow(a.file_path)["changed"].asString(), "1");
  EXPECT_EQ(um().addUploadFileInfo(a), 2);
  EXPECT_FALSE(um().isIdle());
  t.s.server.clearFaults();
  um().syncNowEnds();
  um().startUploads();
  EXPECT_EQ(uploadedCount(), 0u) << "not before the run's requests are let go";
  fakeSeconds += 3;
  um().startUploads();
  EXPECT_EQ(uploadedCount(), 1u);
  EXPECT_EQ(t.env.fileRow(a.file_path)["changed"].asString(), "0");
  EXPECT_TRUE(um().isIdle());
  EXPECT_EQ(t.upload.requests().size(), 1u);
}

TEST(UploadManager, NeverMoreThanTheLimitAndAFreedSlotIsRefilled) {
  TransferEnv t(2);
  ASSERT_TRUE(t.ready());
  t.select(mine(""));
  std::vector<FileInfo> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back(localFile(t, "/docs/f" + std::to_string(i) + ".txt", std::string(10 + i, 'x')));
    ASSERT_EQ(um().addUploadFileInfo(files.back()), 3);
  }
  size_t finished = 0;
  for (int tick = 0; tick < 40 && finished < files.size(); ++tick) {
    const size_t before = t.upload.requests().size();
    const size_t running = um().runningCount();
    um().startUploads();
    EXPECT_LE(um().runningCount(), 2u);
    if (running < 2 && um().waitingCount() + (t.upload.requests().size() - before) > 0) {
      EXPECT_EQ(t.upload.requests().size(), before + 1) << "tick " << tick;
    }
    // Every other tick the oldest running upload ends.
    if (tick % 2 == 1 && finished < t.upload.requests().size()) {
      finish(t, files[finished], "/docs/f" + std::to_string(finished) + ".txt");
      ++finished;
    }
  }
  EXPECT_EQ(finished, 10u);
  EXPECT_EQ(uploadedCount(), 10u);
  EXPECT_TRUE(um().isIdle());
  EXPECT_EQ(um().getTotalBytes(), 145u);
  EXPECT_EQ(um().getCompletedBytes(), 145u);
}

TEST(UploadManager, AFileInUseWaitsAtTheEndUncounted) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  t.select(mine(""));
  const FileInfo a = localFile(t, "/docs/a.txt", "aaaa");
  const FileInfo b = localFile(t, "/docs/b.txt", "bb");
  ASSERT_EQ(um().addUploadFileInfo(a), 3);
  ASSERT_EQ(um().addUploadFileInfo(b), 3);
  platform::setFileInUseForTest(a.file_path, true);
  um().startUploads();
  EXPECT_TRUE(t.upload.requests().empty());
  EXPECT_EQ(um().waitingCount(), 2u);
  um().startUploads();
  ASSERT_EQ(t.upload.calls(), std::vector<std::string>{"prepare " + b.file_path});
  um().startUploads();
  EXPECT_EQ(t.upload.requests().size(), 1u);
  platform::setFileInUseForTest(a.file_path, false);
  um().startUploads();
  EXPECT_EQ(t.upload.calls().back(), "prepare " + a.file_path);
  EXPECT_TRUE(enginetest::notices().empty());
}

TEST(UploadManager, PauseRequeuesEachRunningFileOnceAndResumeFinishesEachOnce) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  t.select(mine(""));
  std::vector<FileInfo> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(localFile(t, "/docs/p" + std::to_string(i) + ".txt", std::string(100, 'p')));
    ASSERT_EQ(um().addUploadFileInfo(files.back()), 3);
  }
  for (int i = 0; i < 3; ++i) um().startUploads();
  ASSERT_EQ(um().runningCount(), 3u);

  um().pause();
  for (int tick = 0; tick < 5; ++tick) um().startUploads();
  EXPECT_EQ(um().runningCount(), 0u);
  EXPECT_EQ(um().waitingCount(), 3u);
  EXPECT_EQ(t.upload.requests().size(), 3u);
  // The engine's resume.
  um().paused = false;
  t.upload.start();
  for (int i = 0; i < 5; ++i) um().startUploads();
  const std::vector<std::string> calls = t.upload.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "stop"), 1);
  std::map<std::string, int> prepared;
  for (const std::string& c : calls) ++prepared[c];
  for (const FileInfo& f : files) EXPECT_EQ(prepared["prepare " + f.file_path], 2) << f.file_path;
  EXPECT_EQ(um().runningCount(), 3u);
  for (int i = 0; i < 3; ++i) finish(t, files[i], "/docs/p" + std::to_string(i) + ".txt");
  std::map<std::string, int> done;
  for (const auto& n : noticesWithId("5")) ++done[n["file_path"].asString()];
  for (const FileInfo& f : files) EXPECT_EQ(done[f.file_path], 1) << f.file_path;
  EXPECT_TRUE(um().isIdle());
  EXPECT_EQ(um().getTotalBytes(), 300u);
  EXPECT_EQ(um().getCompletedBytes(), 300u);
}

TEST(UploadManager, CancelAllEmptiesOnlyTheWaitingAndRunningLists) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  t.select(mine(""));
  const FileInfo a = localFile(t, "/docs/a.txt", "aaaa");
  const FileInfo b = localFile(t, "/docs/b.txt", "bb");
  ASSERT_EQ(um().addUploadFileInfo(a), 3);
  ASSERT_EQ(um().addUploadFileInfo(b), 3);
  um().startUploads();
  um().cancelAll();
  EXPECT_TRUE(um().isIdle());
  EXPECT_EQ(um().getTotalBytes(), 6u);
  EXPECT_EQ(t.upload.calls(), (std::vector<std::string>{"prepare " + a.file_path, "stop", "start"}));
}

TEST(UploadManager, ThroughTheTransferLibrary) {
  TransferEnv t;
  ASSERT_TRUE(t.ready());
  t.select(mine(""));
  IUpload* real = t.realUpload();
  ASSERT_NE(real, nullptr);
  m_s_upload_i = real;
  const std::string bytes(70000, 'r');
  const FileInfo a = localFile(t, "/real.bin", bytes);
  // The server's space is full: told, and the file waits for its next try.
  const FileInfo full = localFile(t, "/full.bin", "full");
  t.s.server.armFault({testserver::FaultKind::Errno, "/files/start", 609, 1});
  ASSERT_EQ(um().addUploadFileInfo(full), 3);
  ASSERT_TRUE(t.pumpUntil([] { um().startUploads(); }, [] { return !noticesWithId("39").empty() && um().isIdle(); }));
  EXPECT_EQ(t.env.fileRow(full.file_path)["changed"].asString(), "1");
  EXPECT_EQ(um().retryingCount(), 1u);

  EXPECT_EQ(noticesWithId("39")[0]["msg_errno"].asString(), "609");
  EXPECT_EQ(t.s.server.requests("/files/start").size(), 1u);

  ASSERT_EQ(um().addUploadFileInfo(a), 3);
  ASSERT_TRUE(t.pumpUntil([] { um().startUploads(); }, [] { return uploadedCount() == 1 && um().isIdle(); }));
  const auto server = t.s.server.find(t.s.ann, "/real.bin");
  ASSERT_TRUE(server.has_value());
  EXPECT_EQ(t.s.server.readFile(t.s.ann, "/real.bin").value_or(""), bytes);
  const Json::Value row = t.env.fileRow(a.file_path);
  EXPECT_EQ(row["file_id"].asString(), std::to_string(server->id));
  EXPECT_EQ(row["hash_old"].asString(), server->hash);
  EXPECT_EQ(row["changed"].asString(), "0");
  EXPECT_TRUE(t.s.server.find(t.s.ann, "/full.bin") == std::nullopt);
  // A login tries it again: the space is there now.
  um().retryNow();
  ASSERT_TRUE(t.pumpUntil([] { um().startUploads(); }, [] { return uploadedCount() == 2 && um().isIdle(); }));
  EXPECT_EQ(t.s.server.readFile(t.s.ann, "/full.bin").value_or(""), "full");
}
