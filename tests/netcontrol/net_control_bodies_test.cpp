// Request bodies byte for byte as they go over the wire (separators, empty
// pairs, encoding, the empty body), and reply normalisation, seen through a
// bare HTTP peer.
#include <gtest/gtest.h>

#include <functional>

#include "net_control_fixture.h"
#include "tests/transfer/raw_http_peer.h"
#include "transfer/transfer_globals.h"

namespace {

using nctest::parse;

class NetControlBodiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initTransferLibrary();
    nctest::useRecordingServices();
    ASSERT_TRUE(peer.start());
    net = ImpNetControl::getInstance();
    storedParams = paramManager;
    net->setParamManager(nullptr);
    ASSERT_TRUE(net->init(nctest::initText("127.0.0.1:" + std::to_string(peer.port()), "5.6.7.8")));
  }
  void TearDown() override {
    net->setParamManager(storedParams);
    ImpNetControl::releaseInstance();
  }

  // The body of the only request an operation sent.
  std::string bodyOf(const std::function<int(std::string*)>& call) {
    const size_t before = peer.requests().size();
    std::string reply;
    EXPECT_EQ(call(&reply), 0) << reply;
    const auto all = peer.requests();
    if (all.size() != before + 1) {
      ADD_FAILURE() << "expected one request";
      return std::string();
    }
    return all.back().body;
  }

  orvatest::RawHttpPeer peer;
  ImpNetControl* net = nullptr;
  IParamManager* storedParams = nullptr;
};

TEST_F(NetControlBodiesTest, BodiesGoOutExactlyAsBuilt) {
  struct Case {
    const char* what;
    std::function<int(std::string*)> call;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"whole listing", [&](std::string* r) { return net->getFilesMeta(7, 0, -1, -1, r); }, "userid=7&start=0&"},
      {"no start either", [&](std::string* r) { return net->getFilesMeta(7, -1, -1, -1, r); }, "userid=7&"},
      {"every piece", [&](std::string* r) { return net->getFilesMeta(7, 0, 100, 1, r); },
       "userid=7&start=0&limit=100&type=1"},
      {"skipped limit", [&](std::string* r) { return net->getFilesMeta(7, 5, 0, 2, r); }, "userid=7&start=5&&type=2"},
      {"create folder", [&](std::string* r) { return net->createFolder(0, "new folder", r); },
       "parentid=0&name=new+folder&type=0"},
      {"create folder, \\ in the name", [&](std::string* r) { return net->createFolder(3, "a\\b", r); },
       "parentid=3&name=a%2fb&type=0"},
      {"rename, \\ in the name", [&](std::string* r) { return net->renameFile(3, "a\\b", r); },
       "fileid=3&newname=a%5cb"},
      {"create by path", [&](std::string* r) { return net->createFolderByPath("\\docs\\", "report", r); },
       "name=report&type=0&path=/docs"},
      {"create by path, nested", [&](std::string* r) { return net->createFolderByPath("a/b", "report", r); },
       "name=report&type=0&path=/a%2fb"},
      {"delete by path", [&](std::string* r) { return net->deleteFileByPath("/a\\b.txt", r); }, "path=/a%2fb.txt"},
      {"delete by record", [&](std::string* r) {
         FileInfo info;
         info.file_path = "/x";
         return net->deleteFileByInfo(info, r);
       },
       "path=/x&type=0"},
      {"rename by path", [&](std::string* r) { return net->renameFileByPath("/x", "y", r); }, "path=/x&newname=y&"},
      {"exists keeps blanks", [&](std::string* r) { return net->checkFileExist(1, " a b ", r); },
       "parentid=1&name=+a+b+"},
      {"changes, time encoded", [&](std::string* r) { return net->getFilesUpdates(7, "2024-01-02 03:04:05&x=1", r); },
       "userid=7&lutime=2024-01-02+03%3a04%3a05%26x%3d1"},
      {"share type encoded", [&](std::string* r) { return net->getShareReceive("user&all=true", false, r); },
       "sharetype=user%26all%3dtrue&all=false"},
      {"received share of a file", [&](std::string* r) { return net->getShareReceiveOfFile("", 9, r); }, "fileid=9"},
      {"sent shares", [&](std::string* r) { return net->getShareSend(r); }, "empty_data = 1"},
      {"group info", [&](std::string* r) { return net->getGroupInfo(r); }, "empty_data = 1"},
      {"logout", [&](std::string* r) { return net->logout(r); }, "empty_data = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bodyOf(c.call), c.body);
  }
}

TEST_F(NetControlBodiesTest, RequestTrimsItsParametersAndSendsTheEmptyBodyMarker) {
  std::string reply;
  EXPECT_EQ(ImpNetControl::request(ApiBaseUrl.get() + "/files/meta", " \r\n userid=1 \n", &reply), 0);
  EXPECT_EQ(ImpNetControl::request(ApiBaseUrl.get() + "/files/meta", " \r\n", &reply), 0);
  const auto got = peer.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].body, "userid=1");
  EXPECT_EQ(got[1].body, "empty_data = 1");
  EXPECT_NE(got[0].head.find("POST /orvanta/index.php?r=api/files/meta HTTP/1.1\r\n"), std::string::npos);
  EXPECT_EQ(reply, "{\"result\":\"success\"}");
}

TEST_F(NetControlBodiesTest, LoginEncodesEveryValueAndTakesTheCookiesOfItsReply) {
  LoginCookies.set({"old=1"});
  std::string reply;
  ASSERT_EQ(net->login("a&b=c+d é", "p&=+ 密", "x=y", &reply), 0);
  const auto got = peer.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body,
            "user=a%26b%3dc%2bd+%c3%a9&password=p%26%3d%2b+%e5%af%86&domain=x%3dy&client=windows&version=5.6.7.8");
  EXPECT_NE(got[0].head.find("r=api/user/login "), std::string::npos);
  // The reply set no cookie: the session cookies are now none.
  EXPECT_TRUE(LoginCookies.get().empty());
}

TEST_F(NetControlBodiesTest, AFailureReplyKeepsOnlyErrnoMsgAndResult) {
  peer.setAnswer(200, "{\"result\":\"failure\",\"errno\":77,\"msg\":\"bad \\u00e9\",\"files\":[1,2],\"total\":2}");
  std::string reply;
  EXPECT_EQ(net->getFilesMeta(7, 0, -1, -1, &reply), 77);
  Json::Value v = parse(reply);
  EXPECT_EQ(v.getMemberNames(), (std::vector<std::string>{"errno", "msg", "result"}));
  EXPECT_EQ(v["errno"].asInt(), 77);
  EXPECT_EQ(v["msg"].asString(), "bad \xc3\xa9");

  peer.setAnswer(200, "not json");
  EXPECT_EQ(net->getOneFileMeta(1, &reply), 7303);
  EXPECT_EQ(parse(reply)["errno"].asInt(), 7303);

  peer.setAnswer(200, "{\"result\":\"failure\"}");
  EXPECT_EQ(net->getOneFileMeta(1, &reply), 7304);

  // The same normalisation for a failed login.
  peer.setAnswer(200, "{\"result\":\"failure\",\"errno\":604,\"msg\":\"information error\",\"userid\":\"1\"}");
  EXPECT_EQ(net->login("ann", "pw", "", &reply), 604);
  EXPECT_EQ(reply, "{\"errno\":604,\"msg\":\"information error\",\"result\":\"failure\"}\n");
}

}  // namespace
