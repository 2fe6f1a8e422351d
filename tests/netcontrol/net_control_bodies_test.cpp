// Request bodies byte for byte as they go over the wire (separators, empty
// pairs, encoding, the empty body), and reply normalisation, seen through a
// bare HTTP peer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "net_control_fixture.h"
#include "support/test_env.h"
#include "tests/transfer/raw_http_peer.h"
#include "transfer/transfer_globals.h"

namespace {

using nctest::parse;

// Starts a bare HTTP peer on loopback and points the ImpNetControl singleton at it. The global
// param manager is swapped for nullptr during each test and put back afterwards.
class NetControlBodiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initTransferLibrary();
    nctest::useRecordingServices();
    ASSERT_TRUE(peer.start());
    net = ImpNetControl::getInstance();
    // The global pointer is saved before setParamManager(nullptr) and restored in TearDown, so
    // later tests see the original manager.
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
    // Counts requests before and after the call and requires exactly one new one. On any other
    // count it reports a failure and returns an empty body, so the comparison fails too.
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
  // getFilesMeta leaves out -1 values, gives a 0 limit an empty segment and leaves a trailing "&"
  // when type is missing. Worked: (7, 5, 0, 2) goes out as "userid=7&start=5&&type=2". Escapes use
  // lowercase hex, and a blank is sent as "+".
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
      // Names and paths from the disk keep their blanks; line ends go.
      {"create folder, blanks kept", [&](std::string* r) { return net->createFolder(0, " dir \r\n", r); },
       "parentid=0&name=+dir+&type=0"},
      {"create file, blanks kept", [&](std::string* r) { return net->createFile(2, "报告 .doc ", r); },
       "parentid=2&name=%e6%8a%a5%e5%91%8a+.doc+&type=1"},
      {"create by path, blanks kept", [&](std::string* r) { return net->createFolderByPath("/dir /", " sub", r); },
       "name=+sub&type=0&path=/dir+"},
      {"delete by path, blanks kept", [&](std::string* r) { return net->deleteFileByPath("/dir /a.txt \n", r); },
       "path=/dir+%2fa.txt+"},
      {"delete by record, blanks kept", [&](std::string* r) {
         FileInfo info;
         info.file_path = "/ x";
         return net->deleteFileByInfo(info, r);
       },
       "path=/+x&type=0"},
      {"rename by path, blanks kept", [&](std::string* r) { return net->renameFileByPath("/dir ", " new ", r); },
       "path=/dir+&newname=+new+&"},
      {"rename by id, blanks kept", [&](std::string* r) { return net->renameFile(3, "a ", r); },
       "fileid=3&newname=a+"},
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
  // SCOPED_TRACE ties each failure to its case name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bodyOf(c.call), c.body);
  }
}

TEST_F(NetControlBodiesTest, RequestTrimsItsParametersAndSendsTheEmptyBodyMarker) {
  std::string reply;
  // The parameters lose surrounding blanks and line ends. A text that trims to nothing is replaced
  // by the marker "empty_data = 1", and the path becomes the query r=api/files/meta.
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
  // A cookie is set beforehand to show that login replaces the session with the reply's cookies,
  // here none.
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
  // A reply that is not JSON, or a failure without errno, yields the codes shown, each also
  // written into the reply.
  EXPECT_EQ(net->getOneFileMeta(1, &reply), 7303);
  EXPECT_EQ(parse(reply)["errno"].asInt(), 7303);

  peer.setAnswer(200, "{\"result\":\"failure\"}");
  EXPECT_EQ(net->getOneFileMeta(1, &reply), 7304);

  // The same normalisation for a failed login.
  peer.setAnswer(200, "{\"result\":\"failure\",\"errno\":604,\"msg\":\"information error\",\"userid\":\"1\"}");
  EXPECT_EQ(net->login("ann", "pw", "", &reply), 604);
  // A failed login's reply is reduced the same way and its userid is dropped. It is written out
  // with sorted keys and a final newline.
  EXPECT_EQ(reply, "{\"errno\":604,\"msg\":\"information error\",\"result\":\"failure\"}\n");
}

}  // namespace

namespace {

// The "Cookie:" line of a raw request, empty when it has none.
std::string cookieLine(const orvatest::RawHttpPeer::Request& request) {
  // Matches by prefix using rfind at position 0. Only the first Cookie line is returned.
  for (const std::string& line : request.lines())
    if (line.rfind("Cookie: ", 0) == 0) return line;
  return std::string();
}

std::string loginAnswer(const std::string& setCookieLines) {
  // Content-Length is taken from the body. Each header line in setCookieLines must end with CRLF.
  const std::string body = "{\"result\":\"success\",\"userid\":\"7\"}";
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + setCookieLines +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

TEST_F(NetControlBodiesTest, ASessionStaysWithItsServer) {
  // The cookie file of this test alone.
  orvatest::TempDir configDir;
  // Points XDG_CONFIG_HOME at a temporary folder before init, since the cookie file is placed
  // under it, as the next test shows.
  orvatest::ScopedEnv config("XDG_CONFIG_HOME", configDir.path());
  ASSERT_TRUE(net->init(nctest::initText("127.0.0.1:" + std::to_string(peer.port()))));
  peer.setRawAnswer(loginAnswer("Set-Cookie: sid=old; path=/\r\n"));
  std::string reply;
  ASSERT_EQ(net->login("ann", "pw", "corp", &reply), 0) << reply;
  ASSERT_EQ(LoginCookies.get(), (std::vector<std::string>{"sid=old"}));
  peer.setAnswer(200, "{\"result\":\"success\"}");
  ASSERT_EQ(net->getGroupInfo(&reply), 0);
  EXPECT_EQ(cookieLine(peer.requests().back()), "Cookie: sid=old");
  // The same server again (every login runs init first): the session stays.
  ASSERT_TRUE(net->init(nctest::initText("127.0.0.1:" + std::to_string(peer.port()))));
  EXPECT_EQ(LoginCookies.get(), (std::vector<std::string>{"sid=old"}));

  // Another server, on the same host: neither a request nor the login that
  // libcurl's cookie jar serves carries the old session.
  orvatest::RawHttpPeer other;
  ASSERT_TRUE(other.start());
  // init with another port, on the same host, drops the session. None of the three requests to the
  // new peer, the login included, may send sid=old.
  ASSERT_TRUE(net->init(nctest::initText("127.0.0.1:" + std::to_string(other.port()))));
  EXPECT_TRUE(LoginCookies.get().empty());
  EXPECT_EQ(net->getGroupInfo(&reply), 0);
  other.setRawAnswer(loginAnswer(""));
  EXPECT_EQ(net->login("ann", "pw", "corp", &reply), 0) << reply;
  other.setAnswer(200, "{\"result\":\"success\"}");
  EXPECT_EQ(net->getGroupInfo(&reply), 0);
  const auto got = other.requests();
  ASSERT_EQ(got.size(), 3u);
  for (const auto& r : got) EXPECT_EQ(cookieLine(r).find("sid=old"), std::string::npos) << r.head;

  // A login clears the session first, also when it fails.
  LoginCookies.set({"stale=1"});
  other.setAnswer(500, "down");
  // A login that fails, here with status 500, still clears the session first.
  EXPECT_NE(net->login("ann", "pw", "corp", &reply), 0);
  EXPECT_TRUE(LoginCookies.get().empty());
}

// The cookie file lives with the user's settings, his alone, and holds the
// session only until the logout, answered or not.
TEST_F(NetControlBodiesTest, TheCookieFileIsPrivateAndALogoutEmptiesIt) {
  orvatest::TempDir configDir;
  orvatest::ScopedEnv config("XDG_CONFIG_HOME", configDir.path());
  orvatest::TempDir programDir;
  // Also moves ORVA_PROGRAM_DIR, so the test can show the cookie file does not land in the program
  // folder.
  orvatest::ScopedEnv program("ORVA_PROGRAM_DIR", programDir.path());
  ASSERT_TRUE(net->init(nctest::initText("127.0.0.1:" + std::to_string(peer.port()))));
  const std::string file = configDir / "orvanta/orva_cookie.txt";
  EXPECT_EQ(file, CookieFilePath.get());
  peer.setRawAnswer(loginAnswer("Set-Cookie: sid=s3ss10n; path=/\r\n"));
  std::string reply;
  ASSERT_EQ(net->login("ann", "pw", "corp", &reply), 0) << reply;
  EXPECT_NE(orvatest::readFile(file).find("s3ss10n"), std::string::npos);
  struct stat st;
  ASSERT_EQ(0, ::stat(file.c_str(), &st));
  // The cookie file must be mode 0600 and its orvanta folder 0700.
  EXPECT_EQ(0600u, st.st_mode & 07777);
  ASSERT_EQ(0, ::stat((configDir / "orvanta").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 07777);
  EXPECT_FALSE(orvatest::exists(programDir / "orva_cookie.txt"));

  peer.setAnswer(500, "down");
  // The logout fails with status 500, yet it still empties the file and the cookie list, and the
  // next request sends no Cookie line.
  net->logout(&reply);
  EXPECT_EQ(orvatest::readFile(file), "");
  EXPECT_TRUE(LoginCookies.get().empty());
  peer.setAnswer(200, "{\"result\":\"success\"}");
  ASSERT_EQ(net->getGroupInfo(&reply), 0);
  EXPECT_EQ(cookieLine(peer.requests().back()), "");
}

TEST_F(NetControlBodiesTest, ALoginReplyKeepsAtMostFiftySmallCookies) {
  orvatest::TempDir configDir;
  orvatest::ScopedEnv config("XDG_CONFIG_HOME", configDir.path());
  // One cookie of 5000 bytes is followed by 3000 small ones. The large one is dropped, and only
  // the first 50 small ones, c10000 to c10049, are kept.
  std::string lines = "Set-Cookie: huge=" + std::string(5000, 'h') + "\r\n";
  for (int i = 0; i < 3000; ++i) lines += "Set-Cookie: c" + std::to_string(10000 + i) + "=v; path=/\r\n";
  peer.setRawAnswer(loginAnswer(lines));
  std::string reply;
  ASSERT_EQ(net->login("ann", "pw", "corp", &reply), 0) << reply;
  const std::vector<std::string> kept = LoginCookies.get();
  ASSERT_EQ(kept.size(), 50u);
  EXPECT_EQ(kept.front(), "c10000=v");  // the first ones of the reply
  EXPECT_EQ(kept.back(), "c10049=v");

  // The next request goes out with a Cookie line of bounded size and works.
  peer.setAnswer(200, "{\"result\":\"success\"}");
  EXPECT_EQ(net->getGroupInfo(&reply), 0);
  const std::string line = cookieLine(peer.requests().back());
  EXPECT_NE(line.find("c10049=v"), std::string::npos);
  // The Cookie line of the 50 kept cookies stays under 1000 bytes.
  EXPECT_LT(line.size(), 1000u);
}
