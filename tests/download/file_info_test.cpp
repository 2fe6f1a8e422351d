// The server look-ups of a file's record: against the test server, and
// against a canned server for replies the test server never gives.
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "download_env.h"
#include "transfer/download_errors.h"
#include "transfer/download_registry.h"
#include "transfer/transfer_globals.h"

namespace {

// Reads a stored file's record through `getOneFileInfo`, checking the copied members and that the
// request posted the id as the "fileid" field, then runs the failure cases.
TEST(FileInfo, ReadsTheRecordFromTheServer) {
  dltest1::ServerSession session;
  ASSERT_TRUE(session.start());
  const std::string bytes = dltest1::makeBytes(2048);
  int64_t folder = session.server.mkdir(session.user, "/docs");
  int64_t id = session.server.putFile(session.user, "/docs/a.txt", bytes);
  DownloadRegistry reg;

  FileInfo info;
  int err = -1;
  ASSERT_TRUE(reg.getOneFileInfo(id, info, &err));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(info.file_id, id);
  EXPECT_EQ(info.parent_id, folder);
  EXPECT_EQ(info.size, 2048);
  EXPECT_EQ(info.file_path, "/docs/a.txt");
  EXPECT_STREQ(info.hash_old, dltest1::md5Of(bytes).c_str());
  EXPECT_EQ(session.server.requests("/files/onemeta").back().fields.at("fileid"), std::to_string(id));

  // Each case must fail with its own code: a folder id, id 0 and an id 1000 past the stored one
  // that the server knows nothing of.
  struct Case {
    const char* name;
    int64_t id;
    int expected;
  } cases[] = {
      {"a folder", folder, FL_DOWNLOAD_IS_FOLDER},
      {"id 0", 0, FL_DOWNLOAD_FILEID_ERROR},
      {"an unknown id (empty record)", id + 1000, FL_DOWNLOAD_FILEINFO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh record so nothing left from the successful read can make a check
    // pass.
    FileInfo fresh;
    EXPECT_FALSE(reg.getOneFileInfo(c.id, fresh, &err));
    EXPECT_EQ(err, c.expected);
  }

  // An errno reply from the server passes its code through both as the error and into
  // `LastErrorInfo`. The message starts with a fixed prefix followed by the server's text.
  session.server.armFault({testserver::FaultKind::Errno, "/files/onemeta", 1002, 1, "", ""});
  EXPECT_FALSE(reg.getOneFileInfo(id, info, &err));
  EXPECT_EQ(err, 1002);
  ErrorInfo last = LastErrorInfo.get();
  EXPECT_EQ(last.code, 1002);
  EXPECT_EQ(last.msg.rfind("获取指定文件信息出错,", 0), 0u) << last.msg;

  // An HTTP 500 does not surface as 500; the call reports its own code 7502 instead.
  session.server.armFault({testserver::FaultKind::Status, "/files/onemeta", 500, 1, "", ""});
  EXPECT_FALSE(reg.getOneFileInfo(id, info, &err));
  EXPECT_EQ(err, 7502);
}

// Answers every "/files/onemeta" with a set reply and keeps the last body.
class CannedServer {
 public:
  // Registers the handler under "/api", binds a free loopback port and listens on its own thread.
  // It waits until the server is running so the first request is not refused, and only then points
  // `ApiBaseUrl` at it.
  CannedServer() {
    // Runs on the server thread, so `lock_` guards the reply and the body shared with the test
    // thread.
    server_.Post("/api/files/onemeta", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> hold(lock_);
      lastBody_ = req.body;
      res.set_content(reply_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ApiBaseUrl.set("http://127.0.0.1:" + std::to_string(port_) + "/api");
  }
  // Stops the listener before joining, because `listen_after_bind` returns only after `stop`.
  ~CannedServer() {
    server_.stop();
    thread_.join();
    ApiBaseUrl.set(std::string());
  }
  void reply(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    reply_ = text;
  }
  std::string lastBody() {
    std::lock_guard<std::mutex> hold(lock_);
    return lastBody_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::mutex lock_;
  std::string reply_;
  std::string lastBody_;
  int port_ = 0;
};

// Wraps record members into a success reply whose "files" member is an object.
std::string filesReply(const std::string& members) {
  return "{\"result\":\"success\",\"total\":1,\"files\":{" + members + "}}";
}

// Record members must be JSON strings. A numeric size or an object id fails with FILEINFO_ERROR,
// and so does a missing hash. A missing parent leaves 0. A size of " 12x" reads as 12, skipping
// the leading blank and ignoring the tail. Type "0" fails as a folder even though its size is a
// number, so the type is checked first and nothing is copied. A hash of 40 characters keeps only
// its first 32.
TEST(FileInfo, ReadsEveryMemberOfTheRecordAsText) {
  CannedServer canned;
  DownloadRegistry reg;
  const std::string hash32 = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* name;
    std::string members;
    int expected;
    int64_t size, id, parent;
    std::string path, hash;
  } cases[] = {
      {"all texts", "\"type\":\"1\",\"size\":\"2048\",\"id\":\"77\",\"parent\":\"5\",\"path\":\"/a.txt\",\"hash\":\"" +
                        hash32 + "\"",
       0, 2048, 77, 5, "/a.txt", hash32},
      {"a size that is a number", "\"type\":\"1\",\"size\":2048,\"id\":\"77\",\"hash\":\"" + hash32 + "\"",
       FL_DOWNLOAD_FILEINFO_ERROR, 0, 0, 0, "", ""},
      {"an id that is an object", "\"type\":\"1\",\"id\":{},\"hash\":\"" + hash32 + "\"", FL_DOWNLOAD_FILEINFO_ERROR,
       0, 0, 0, "", ""},
      {"no hash", "\"type\":\"1\",\"size\":\"2048\",\"id\":\"77\"", FL_DOWNLOAD_FILEINFO_ERROR, 0, 0, 0, "", ""},
      {"no parent", "\"type\":\"1\",\"size\":\" 12x\",\"id\":\"77\",\"hash\":\"" + hash32 + "\"", 0, 12, 77, 0, "",
       hash32},
      {"a folder", "\"type\":\"0\",\"size\":2048,\"hash\":\"" + hash32 + "\"", FL_DOWNLOAD_IS_FOLDER, 0, 0, 0, "",
       ""},
      {"a long hash", "\"type\":\"1\",\"id\":\"9\",\"hash\":\"" + hash32 + "01234567\"", 0, 0, 9, 0, "", hash32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canned.reply(filesReply(c.members));
    FileInfo info;
    int err = -1;
    // The call returns true exactly when the expected code is 0.
    EXPECT_EQ(reg.getOneFileInfo(77, info, &err), c.expected == 0);
    EXPECT_EQ(err, c.expected);
    if (c.expected != 0) {
      if (c.expected == FL_DOWNLOAD_IS_FOLDER) {
        EXPECT_STREQ(info.hash_old, "");  // nothing copied
      }
      continue;
    }
    EXPECT_EQ(info.size, c.size);
    EXPECT_EQ(info.file_id, c.id);
    EXPECT_EQ(info.parent_id, c.parent);
    EXPECT_EQ(info.file_path, c.path);
    EXPECT_EQ(std::string(info.hash_old), c.hash);
  }
  // Every case asked for id 77, so the last body is enough to check the form.
  EXPECT_EQ(canned.lastBody(), "fileid=77");
}

// Unlike the lookup by id, the path lookup accepts numeric "id", "size" and "owner" members, and
// the owner number 56 comes back as the text "56".
TEST(FileInfo, LooksUpByPath) {
  CannedServer canned;
  DownloadRegistry reg;
  FileInfo info;
  int err = -1;
  // An empty path is refused with FILEPATH_ERROR.
  EXPECT_FALSE(reg.getOneFileInfoByPath(L"", info, &err));
  EXPECT_EQ(err, FL_DOWNLOAD_FILEPATH_ERROR);

  const std::string one = "{\"hash\":\"abc\",\"id\":12,\"size\":34,\"path\":\"/d/ä.txt\",\"name\":\"ä.txt\",\"owner\":56}";
  canned.reply("{\"result\":\"success\",\"file\":[" + one + "]}");
  ASSERT_TRUE(reg.getOneFileInfoByPath(L"/d/a+b ä.txt", info, &err));
  EXPECT_EQ(err, 0);
  // Each byte is encoded in lowercase hex: '/' becomes %2f, '+' becomes %2b, a blank becomes '+',
  // and ä becomes its UTF-8 bytes %c3%a4.
  EXPECT_EQ(canned.lastBody(), "path=%2fd%2fa%2bb+%c3%a4.txt");  // every form value is encoded
  EXPECT_EQ(info.file_id, 12);
  EXPECT_EQ(info.size, 34);
  EXPECT_EQ(info.file_path, "/d/ä.txt");
  EXPECT_EQ(info.name, "ä.txt");
  EXPECT_EQ(info.owner, "56");
  EXPECT_STREQ(info.hash_old, "abc");

  // A reply with two entries, and one whose only member is a string id, both fail as a bad record.
  for (const std::string& reply : {"{\"result\":\"success\",\"file\":[" + one + "," + one + "]}",
                                   std::string("{\"result\":\"success\",\"file\":[{\"id\":\"12\"}]}")}) {
    SCOPED_TRACE(reply);
    canned.reply(reply);
    EXPECT_FALSE(reg.getOneFileInfoByPath(L"/d/ä.txt", info, &err));
    EXPECT_EQ(err, FL_DOWNLOAD_FILEINFO_ERROR);
  }

  // A failure reply passes its errno through, and the server's "msg" is appended to a fixed prefix
  // in `LastErrorInfo`.
  canned.reply("{\"result\":\"failure\",\"errno\":1002,\"msg\":\"gone\"}");
  EXPECT_FALSE(reg.getOneFileInfoByPath(L"/d/ä.txt", info, &err));
  EXPECT_EQ(err, 1002);
  EXPECT_EQ(LastErrorInfo.get().msg, "取指定文件信息过程出错,gone");
}

}  // namespace
