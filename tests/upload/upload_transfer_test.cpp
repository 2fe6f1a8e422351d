// Whole uploads against the test server: instant upload, new files in aligned
// blocks, edits that send only the changed blocks, resume, names the form
// must carry exactly, and the failures of the negotiation and the block phase.
// Each ends with the server's tree compared with the local folder.
#include <gtest/gtest.h>

#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "blockdownload/download_fixture.h"
#include "shared/encode_util.h"
#include "transfer/imp_upload.h"
#include "transfer/transfer_globals.h"
#include "transfer/upload_clock.h"
#include "transfer/upload_file.h"
#include "upload_fixture.h"

namespace uptest {
namespace {

constexpr size_t kBlock = 262144;

Json::Value parse(const std::string& text) {
  Json::Value v;
  EncodeUtil::getJsonValue(text, v);
  return v;
}

template <typename F>
bool eventually(F condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    upload_clock::setTickMs(1);
    reports().clear();
    world.params.set(PARAM_MAX_TRANS_BLOCK_NUM, 5);
    world.params.set(PARAM_MAX_TRANS_RETRY_NUM, 3);
    ASSERT_TRUE(world.start());
    std::filesystem::create_directories(local);
  }
  void TearDown() override {
    if (up) up->stop();
    ImpUpload::releaseInstance();
  }
  // The service, created now so that it reads the settings as they stand.
  ImpUpload* service() {
    if (!up) {
      up = ImpUpload::getInstance();
      up->init("{\"cookie_file\":\"c\",\"url\":\"" + world.server.apiUrl("") + "\"}");
    }
    return up;
  }
  std::string put(const std::string& name, const std::string& bytes) {
    orvatest::writeFile(local + "/" + name, bytes);
    return local + "/" + name;
  }
  static std::string request(const std::string& path) {
    Json::Value v(Json::objectValue);
    v["parent"] = "0";
    v["local_path"] = path;
    v["remote_path"] = "/" + path.substr(path.rfind('/') + 1);
    v["type"] = "1";
    return EncodeUtil::toJsonText(v);
  }
  // Queues the upload and waits for its last report ("success", "fail" or
  // the empty text of a stopped negotiation); that report parsed.
  Json::Value upload(const std::string& path) {
    const size_t before = reports().firstCount();
    EXPECT_EQ(service()->prepareUpload(request(path), recordFirst), 0);
    Json::Value last;
    EXPECT_TRUE(eventually([&] {
      std::lock_guard<std::mutex> hold(reports().lock);
      for (size_t i = before; i < reports().first.size(); ++i) {
        const std::string& t = reports().first[i];
        const Json::Value v = parse(t);
        if (t.empty() || v["state"] == "success" || v["state"] == "fail") {
          last = v;
          return true;
        }
      }
      return false;
    }));
    return last;
  }
  std::vector<std::string> states() {
    std::lock_guard<std::mutex> hold(reports().lock);
    std::vector<std::string> out;
    for (const std::string& t : reports().first) out.push_back(parse(t)["state"].asString());
    return out;
  }
  // The block indexes the server accepted (or all sent, with faults).
  std::multiset<int64_t> sentBlocks(bool acceptedOnly = true) {
    std::multiset<int64_t> out;
    for (const auto& r : world.server.requests("/blocks/upload")) {
      if (acceptedOnly && !r.fault.empty()) continue;
      out.insert(parse(r.fields.at("block"))["index"].asInt64());
    }
    return out;
  }
  std::string differences() { return world.server.compareWithLocal(world.user, "/", local); }

  dltest::ServerWorld world;
  std::string local = world.root / "local";
  ImpUpload* up = nullptr;
};

TEST_F(Transfer, NewFileInAlignedBlocksThenInstant) {
  const std::string bytes = dltest::makeContent(3 * 1024 * 1024 + 1234, 3);
  const Json::Value done = upload(put("big.bin", bytes));
  EXPECT_EQ(done["state"], "success") << done;
  EXPECT_EQ(done["now_size"].asInt64(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(differences(), "");
  std::multiset<int64_t> all;
  for (int64_t i = 0; i <= 12; ++i) all.insert(i);
  EXPECT_EQ(sentBlocks(false), all);  // 12 whole blocks and the rest, each once
  const auto st = states();
  ASSERT_GE(st.size(), 2u);
  EXPECT_EQ(st.front(), "loading");
  EXPECT_EQ(st.back(), "success");
  const auto plan = parse(world.server.requests("/blocks/start").at(0).fields.at("block"));
  EXPECT_EQ(plan.size(), 13u);
  EXPECT_EQ(plan[1]["offset"].asInt64(), static_cast<int64_t>(kBlock));

  // The same content under another name: the server holds it already.
  world.server.clearRequests();
  const Json::Value instant = upload(put("copy.bin", bytes));
  EXPECT_EQ(instant["state"], "success");
  EXPECT_EQ(instant["err_code"].asInt(), 0);
  EXPECT_TRUE(world.server.requests("/blocks/prepare").empty());
  EXPECT_EQ(differences(), "");
  const Json::Value description = parse(world.server.requests("/files/start").at(0).fields.at("file"));
  EXPECT_EQ(description["hash"], dltest::md5Hex(bytes));
  EXPECT_EQ(description["size"].asInt64(), static_cast<int64_t>(bytes.size()));
  EXPECT_FALSE(description.isMember("local_path"));
}

// A file the server holds in an older version: only the changed blocks go out.
TEST_F(Transfer, EditsSendOnlyChangedBlocks) {
  const std::string base = dltest::makeContent(8 * kBlock, 5);
  struct Case {
    const char* what;
    std::string edited;
    size_t blocks;
  };
  std::string overwrite = base;
  overwrite.replace(3 * kBlock + 77, 5, "EDIT!");
  std::string insert = base;
  insert.insert(5 * kBlock + 10, std::string(100, 'i'));
  const Case cases[] = {
      {"overwrite", overwrite, 1},
      {"insert", insert, 2},
      {"append", base + std::string(5000, 'a'), 1},
      {"truncate", base.substr(0, 5 * kBlock + 10), 1},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.what) + ".bin";
    world.server.putFile(world.user, "/" + name, base);
    world.server.clearRequests();
    const Json::Value done = upload(put(name, c.edited));
    EXPECT_EQ(done["state"], "success") << c.what << done;
    EXPECT_EQ(sentBlocks().size(), c.blocks) << c.what;
    EXPECT_EQ(dltest::md5Hex(world.server.readFile(world.user, "/" + name).value_or("")), dltest::md5Hex(c.edited)) << c.what;
  }
  EXPECT_EQ(differences(), "");
}

// An upload cut short by dropped connections resumes with the missing blocks
// only; after a local change the server ends up with the new content.
TEST_F(Transfer, ResumeSendsOnlyMissingBlocks) {
  world.params.set(PARAM_MAX_TRANS_BLOCK_NUM, 1);  // blocks go out in order
  const std::string bytes = dltest::makeContent(10 * kBlock, 7);
  const std::string path = put("resume.bin", bytes);
  testserver::Fault drop;
  drop.kind = testserver::FaultKind::Drop;
  drop.route = "/blocks/upload";
  drop.times = 1000;
  std::thread armer([&] {
    eventually([&] { return world.server.requests("/blocks/upload").size() >= 3; });
    world.server.armFault(drop);
  });
  const Json::Value failed = upload(path);
  armer.join();
  EXPECT_EQ(failed["state"], "fail");
  EXPECT_EQ(failed["err_code"].asInt(), 7521);
  const std::multiset<int64_t> first = sentBlocks();
  ASSERT_GE(first.size(), 3u);
  ASSERT_LT(first.size(), 10u);

  world.server.clearFaults();
  world.server.clearRequests();
  EXPECT_EQ(upload(path)["state"], "success");
  std::multiset<int64_t> all = first;
  for (int64_t i : sentBlocks()) {
    EXPECT_EQ(first.count(i), 0u) << i;  // nothing sent twice
    all.insert(i);
  }
  EXPECT_EQ(all.size(), 10u);
  EXPECT_EQ(differences(), "");

  // Interrupted again, then changed locally: a fresh plan, the new content.
  const std::string second = put("changed.bin", dltest::makeContent(6 * kBlock, 8));
  world.server.clearRequests();
  std::thread armer2([&] {
    eventually([&] { return world.server.requests("/blocks/upload").size() >= 2; });
    world.server.armFault(drop);
  });
  EXPECT_EQ(upload(second)["state"], "fail");
  armer2.join();
  world.server.clearFaults();
  std::string changed = dltest::makeContent(6 * kBlock, 8);
  changed.replace(10, 4, "NEW!");
  put("changed.bin", changed);
  EXPECT_EQ(upload(second)["state"], "success");
  EXPECT_EQ(dltest::md5Hex(world.server.readFile(world.user, "/changed.bin").value_or("")), dltest::md5Hex(changed));
  EXPECT_EQ(differences(), "");
}

// A pause during the block phase: the job reports "pause", leaves the running
// list, and once the same request comes again it negotiates afresh, resumes
// the server's plan and completes.
TEST_F(Transfer, PauseAndResume) {
  world.params.set(PARAM_MAX_TRANS_BLOCK_NUM, 1);
  upload_clock::setTickMs(5);
  const std::string bytes = dltest::makeContent(12 * kBlock, 13);
  const std::string path = put("paused.bin", bytes);
  ASSERT_EQ(service()->prepareUpload(request(path), recordFirst), 0);
  ASSERT_TRUE(eventually([&] { return world.server.requests("/blocks/upload").size() >= 2; }));
  const std::string key = service()->runningJobs().at(0)->getKey();
  service()->pauseUpload(key);
  ASSERT_TRUE(eventually([&] { return service()->runningJobs().empty(); }));
  ASSERT_EQ(service()->pendingJobs().size(), 1u);
  EXPECT_EQ(service()->pendingJobs()[0]->getState(), UPLOAD_PAUSED);
  EXPECT_EQ(states().back(), "pause");
  const size_t sentBefore = sentBlocks().size();
  ASSERT_LT(sentBefore, 12u);

  world.server.clearRequests();
  const Json::Value done = upload(path);
  EXPECT_EQ(done["state"], "success") << done;
  EXPECT_LE(sentBlocks().size() + sentBefore, 13u);  // at most the one cut short goes twice
  EXPECT_EQ(differences(), "");
}

TEST_F(Transfer, NamesArriveExactly) {
  const std::string name = "a%25+b&c=d 中文.txt";
  put(name, "some text");
  const Json::Value done = upload(local + "/" + name);
  EXPECT_EQ(done["state"], "success") << done;
  EXPECT_TRUE(world.server.find(world.user, "/" + name).has_value());
  EXPECT_EQ(differences(), "");
  const Json::Value description = parse(world.server.requests("/files/start").at(0).fields.at("file"));
  EXPECT_EQ(description["name"].asString(), name);
  EXPECT_EQ(description["remote_path"].asString(), "/" + name);
}

TEST_F(Transfer, NegotiationFailures) {
  // 503 on every start: as many tries as MAX_TRANS_RETRY_NUM, then err 500.
  testserver::Fault busy;
  busy.kind = testserver::FaultKind::Status;
  busy.route = "/files/start";
  busy.value = 503;
  busy.times = 100;
  world.server.armFault(busy);
  const std::string path = put("f.txt", "abc");
  const Json::Value failed = upload(path);
  EXPECT_EQ(failed["state"], "fail");
  EXPECT_EQ(failed["err_code"].asInt(), 500);
  EXPECT_EQ(failed["file_id"], "0");
  EXPECT_EQ(world.server.requests("/files/start").size(), 3u);
  world.server.clearFaults();
  world.server.clearRequests();

  // A numeric "instant" cannot be read: the job fails once, it does not loop.
  testserver::Fault numeric;
  numeric.kind = testserver::FaultKind::Members;
  numeric.route = "/files/start";
  numeric.members = "{\"instant\":1}";
  world.server.armFault(numeric);
  const Json::Value unread = upload(path);
  EXPECT_EQ(unread["state"], "fail");
  EXPECT_EQ(unread["err_code"].asInt(), 7527);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(world.server.requests("/files/start").size(), 1u);
}

// The stop flag before the start: no request at all, state 8, an empty text.
TEST_F(Transfer, StopFlagBeforeStart) {
  const std::string path = put("stop.txt", "abc");
  ASSERT_EQ(service()->prepareUpload(request(path), recordFirst), 0);
  service()->stop();  // no thread steps it: this test does
  ASSERT_EQ(service()->prepareUpload(request(path), recordFirst), 0);
  CUploadFile* job = service()->pendingJobs().at(0);
  world.server.clearRequests();
  networkStopFlag = true;
  job->step();
  networkStopFlag = false;
  EXPECT_EQ(job->getState(), UPLOAD_FAILED);
  ASSERT_EQ(reports().firstCount(), 1u);
  EXPECT_EQ(reports().first[0], "");
  EXPECT_TRUE(world.server.requests().empty());
}

// A block changed after the comparison fails its check on every pass; the
// server never completes the file and the job fails with 7521.
TEST_F(Transfer, BlockChangedAfterComparison) {
  const std::string bytes = dltest::makeContent(4 * kBlock, 9);
  const std::string path = put("late.bin", bytes);
  testserver::Fault delay;
  delay.kind = testserver::FaultKind::Delay;
  delay.route = "/blocks/start";
  delay.value = 400;
  world.server.armFault(delay);
  std::thread editor([&] {
    eventually([&] { return !world.server.requests("/blocks/start").empty(); });
    // Changed in place: the job reads the file it opened.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    std::fseek(f, static_cast<long>(kBlock + 5), SEEK_SET);
    std::fputc(bytes[kBlock + 5] ^ 0x55, f);
    std::fclose(f);
  });
  const Json::Value failed = upload(path);
  editor.join();
  EXPECT_EQ(failed["state"], "fail");
  EXPECT_EQ(failed["err_code"].asInt(), 7521);
  EXPECT_EQ(failed["now_size"].asInt64(), 0);
  EXPECT_EQ(sentBlocks(), (std::multiset<int64_t>{0, 2, 3}));
  EXPECT_FALSE(world.server.find(world.user, "/late.bin").has_value());
}

// A "blocksize" given as text still gives a working delta.
TEST_F(Transfer, TextBlockSize) {
  const std::string base = dltest::makeContent(6 * kBlock, 11);
  world.server.putFile(world.user, "/t.bin", base);
  std::string edited = base;
  edited.replace(2 * kBlock + 1, 3, "xyz");
  testserver::Fault text;
  text.kind = testserver::FaultKind::Members;
  text.route = "/blocks/prepare";
  text.members = "{\"blocksize\":\"262144\"}";
  world.server.armFault(text);
  const Json::Value done = upload(put("t.bin", edited));
  EXPECT_EQ(done["state"], "success") << done;
  EXPECT_EQ(sentBlocks().size(), 1u);
  EXPECT_EQ(differences(), "");
}

}  // namespace
}  // namespace uptest
