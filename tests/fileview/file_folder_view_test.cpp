// The remote browse facade: the bodies it sends (byte for byte through a bare
// peer), its argument checks, login and the view's user id, the refused
// login, failure replies, the fixed answers of the upload slots, and its
// exports from the shared library.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

#include "include/i_file_folder_view.h"
#include "platform/dynamic_library.h"
#include "shared/string_util.h"
#include "support/test_env.h"
#include "testserver/test_server.h"
#include "tests/transfer/raw_http_peer.h"
#include "transfer/imp_download.h"
#include "transfer/imp_file_folder_view.h"
#include "transfer/imp_upload.h"
#include "transfer/upload_clock.h"
#include "transfer/transfer_globals.h"

namespace {

// Init JSON naming the peer or server as domain_host; the login body later carries this client
// version as version=1.2.3.4.
std::string initText(const std::string& hostPort) {
  Json::Value v(Json::objectValue);
  v["domain_host"] = hostPort;
  v["client_version"] = "1.2.3.4";
  return Json::FastWriter().write(v);
}

// Whether parsing succeeded is ignored; callers compare fields of the result directly.
Json::Value parse(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

// Empty when the FileLoad log does not exist yet, so a find on it simply misses.
std::string logText() {
  const std::string file = orvatest::logFile("FileLoad");
  return orvatest::exists(file) ? orvatest::readFile(file) : "";
}

// The user id held by the bound settings library, or -1 when none is bound.
int64_t storeUserId() {
  IParamManager* pm = paramManager;
  return pm ? pm->getUserId() : -1;
}

// Through a bare peer that answers every request with one canned reply.
class ViewBodiesTest : public ::testing::Test {
 protected:
  // Order matters here: the clock tick is set before init starts the upload threads, the library
  // is initialised before the view exists, and the peer is started with its canned success reply
  // before init, so the view's base URL carries the peer's port.
  void SetUp() override {
    upload_clock::setTickMs(20);  // the upload threads that init starts stop quickly
    initTransferLibrary();
    ASSERT_TRUE(peer.start());
    peer.setAnswer(200, "{\"result\":\"success\"}");
    view = ImpFileFolderView::getInstance();
    ASSERT_TRUE(view->init(initText("127.0.0.1:" + std::to_string(peer.port()))));
  }
  void TearDown() override {
    ImpUpload::getInstance()->stop();  // init started the upload threads
    ImpFileFolderView::releaseInstance();
  }

  // The request line and body of the one request a call sent.
  struct Sent {
    std::string line;
    std::string body;
  };
  // Runs one facade call, checks its return code against expected, and returns the request line
  // and body of the single request the call added. If the call adds no request or several, the
  // test fails and an empty Sent comes back.
  Sent sentBy(const std::function<int(std::string*)>& call, int expected = 0) {
    const size_t before = peer.requests().size();
    std::string reply;
    EXPECT_EQ(call(&reply), expected) << reply;
    const auto all = peer.requests();
    if (all.size() != before + 1) {
      ADD_FAILURE() << "expected one request, got " << all.size() - before;
      return Sent();
    }
    // The first line is the request line, which carries the route that callers look for.
    return Sent{all.back().lines().at(0), all.back().body};
  }

  orvatest::RawHttpPeer peer;
  ImpFileFolderView* view = nullptr;
};

TEST_F(ViewBodiesTest, EveryOperationSendsItsBodyToItsEndpoint) {
  struct Case {
    const char* route;
    std::function<int(std::string*)> call;
    std::string body;
  };
  // Names are trimmed of spaces, slashes, backslashes and line breaks at both ends before
  // encoding, so " \x y/\r\n" becomes x+y. Inside a name, createFolder turns a backslash into %2f
  // while renameFile keeps it as %5c. checkFileExist does not trim. Spaces become +, hex is
  // lowercase, é is sent as its UTF-8 bytes, calls without parameters send empty_data = 1, and an
  // orgid of 0 or an empty sharetype is left out.
  const std::vector<Case> cases = {
      {"/files/create", [&](std::string* r) { return view->createFolder(5, "a\\b", r); }, "name=a%2fb&type=0&parentid=5"},
      {"/files/create", [&](std::string* r) { return view->createFolder(-3, " \\x y/\r\n", r); },
       "name=x+y&type=0&parentid=-3"},
      {"/files/rename", [&](std::string* r) { return view->renameFile(7, "  /x/  ", r); }, "fileid=7&newname=x"},
      {"/files/rename", [&](std::string* r) { return view->renameFile(7, "/", r); }, "fileid=7&newname="},
      {"/files/rename", [&](std::string* r) { return view->renameFile(0, "a\\b c", r); }, "fileid=0&newname=a%5cb+c"},
      {"/files/exist", [&](std::string* r) { return view->checkFileExist(3, "a&b", r); }, "parentid=3&name=a%26b"},
      {"/files/exist", [&](std::string* r) { return view->checkFileExist(3, " a ", r); }, "parentid=3&name=+a+"},
      {"/files/query", [&](std::string* r) { return view->queryFiles(4, r); }, "parentid=4"},
      {"/files/onemeta", [&](std::string* r) { return view->getOneFileMeta(9, r); }, "fileid=9"},
      {"/files/delete", [&](std::string* r) { return view->deleteFile(-1, r); }, "fileid=-1"},
      {"/share/receive", [&](std::string* r) { return view->getShareReceiveOfFile(9, r); }, "fileid=9"},
      {"/share/receive", [&](std::string* r) { return view->getShareReceive("", false, r); }, "all=false"},
      {"/share/receive", [&](std::string* r) { return view->getShareReceive("user", true, r); },
       "sharetype=user&all=true"},
      {"/share/send", [&](std::string* r) { return view->getShareSend(r); }, "empty_data = 1"},
      {"/share/role", [&](std::string* r) { return view->getShareRole(2, r); }, "fileid=2"},
      {"/share/create", [&](std::string* r) { return view->createShare(1, 2, 3, r); }, "fileid=1&userid=2&roleid=3"},
      {"/share/delete", [&](std::string* r) { return view->deleteShare(1, 2, r); }, "fileid=1&userid=2"},
      {"/user/info", [&](std::string* r) { return view->getUserInfo(4, 5, r); }, "groupid=4&orgid=5"},
      {"/org/info", [&](std::string* r) { return view->getOrgInfo(6, r); }, "orgid=6"},
      {"/group/info", [&](std::string* r) { return view->getGroupInfo(r); }, "empty_data = 1"},
      {"/role/info", [&](std::string* r) { return view->getRoleInfo(1, 0, r); }, "type=1"},
      {"/role/info", [&](std::string* r) { return view->getRoleInfo(1, 3, r); }, "type=1&orgid=3"},
      {"/user/logout", [&](std::string* r) { return view->logout(r); }, "empty_data = 1"},
      {"/user/login", [&](std::string* r) { return view->login("a&b", "d=1", "p+q é", r); },
       "user=a%26b&password=p%2bq+%c3%a9&domain=d%3d1&client=windowstool&version=1.2.3.4"},
  };
  // Each case must add exactly one request. Its body must match byte for byte, and its request
  // line must contain r=api, then the route, then a space, so a longer route with the same start
  // does not match.
  for (const Case& c : cases) {
    const Sent sent = sentBy(c.call);
    EXPECT_EQ(sent.body, c.body) << c.route;
    EXPECT_NE(sent.line.find(std::string("r=api") + c.route + " "), std::string::npos) << sent.line;
  }
}

TEST_F(ViewBodiesTest, ListingSendsTheViewsUserIdAndNothingBeforeALogin) {
  viewUserId.set("");  // as at load, before any login kept one
  // Before any login the listing sends an empty userid; a login reply carrying userid 12 makes the
  // next listing send userid=12.
  EXPECT_EQ(sentBy([&](std::string* r) { return view->getFilesMeta(r); }).body, "userid=");

  peer.setAnswer(200, "{\"result\":\"success\",\"userid\":\"12\"}");
  sentBy([&](std::string* r) { return view->login("u", "", "p", r); });
  EXPECT_EQ(sentBy([&](std::string* r) { return view->getFilesMeta(r); }).body, "userid=12");
}

TEST_F(ViewBodiesTest, LoginUserIdRules) {
  ASSERT_NE(paramManager.load(), nullptr) << "init binds the settings library from the program folder";
  peer.setAnswer(200, "{\"result\":\"success\",\"userid\":\"41\"}");
  // A first good login sets both the view's id and the settings store to 41, the value the cases
  // below must keep or replace.
  sentBy([&](std::string* r) { return view->login("u", "", "p", r); });
  ASSERT_EQ(viewUserId.get(), "41");
  ASSERT_EQ(storeUserId(), 41);

  struct Case {
    const char* reply;
    int code;
    const char* keptId;
  };
  // After surrounding spaces are trimmed, an id must be the text of a non-negative integer small
  // enough to hold, or the login is refused with 7304 and 41 stays in both places. A JSON number
  // is taken as its digits.
  const std::vector<Case> cases = {
      {"{\"result\":\"success\"}", 0, "41"},                  // no userid: nothing changes
      {"{\"result\":\"success\",\"userid\":null}", 0, "41"},  // null counts as absent
      {"{\"result\":\"success\",\"userid\":\"abc\"}", 7304, "41"},
      {"{\"result\":\"success\",\"userid\":\"\"}", 7304, "41"},
      {"{\"result\":\"success\",\"userid\":\"-5\"}", 7304, "41"},
      {"{\"result\":\"success\",\"userid\":\"9/..\"}", 7304, "41"},
      {"{\"result\":\"success\",\"userid\":\"99999999999999999999\"}", 7304, "41"},
      {"{\"result\":\"success\",\"userid\":33}", 0, "33"},      // a number is taken as its text
      {"{\"result\":\"success\",\"userid\":\" 42 \"}", 0, "42"},
  };
  for (const Case& c : cases) {
    peer.setAnswer(200, c.reply);
    std::string reply;
    EXPECT_EQ(view->login("u", "", "p", &reply), c.code) << c.reply;
    EXPECT_EQ(viewUserId.get(), c.keptId) << c.reply;
    // Converting the kept text gives the number the store should hold, so 33 for the text 33.
    EXPECT_EQ(storeUserId(), StringUtil::toInt64(c.keptId)) << c.reply;
    if (c.code != 0) {
      // A refusal also puts a fixed msg into the reply and sets the last error code.
      EXPECT_EQ(parse(reply)["msg"].asString(), "userid is invalid");
      EXPECT_EQ(view->getLastErrorCode(), c.code);
    }
  }
}

TEST_F(ViewBodiesTest, InitAndItsFailure) {
  const std::string base = "http://127.0.0.1:" + std::to_string(peer.port()) + "/orvanta/index.php?r=api";
  EXPECT_EQ(ApiBaseUrl.get(), base);
  EXPECT_EQ(editionWord.get(), "ovview");
  EXPECT_TRUE(view->initialised());
  EXPECT_EQ(ImpUpload::getInstance()->homeBaseUrl(), base);
  EXPECT_EQ(ImpUpload::getInstance()->homeCookieFile(), CookieFilePath.get());

  // Bad JSON fails with 7303 and keeps the base URL from the earlier init.
  EXPECT_FALSE(view->init("{not json"));
  EXPECT_EQ(view->getLastErrorCode(), 7303);
  std::string msg;
  view->getLastErrorMsg(&msg);
  EXPECT_EQ(msg, "failed to parse json string");
  EXPECT_EQ(ApiBaseUrl.get(), base);

  // An empty object is accepted; with no domain_host the base URL is only the path.
  EXPECT_TRUE(view->init("{}"));
  EXPECT_EQ(ApiBaseUrl.get(), "/orvanta/index.php?r=api");

  // unInit clears the initialised flag and unbinds the settings library but leaves editionWord as
  // it was.
  view->unInit();
  EXPECT_FALSE(view->initialised());
  EXPECT_EQ(editionWord.get(), "ovview");
  EXPECT_EQ(paramManager.load(), nullptr);
}

TEST_F(ViewBodiesTest, FixedAnswersOfTheReservedAndUploadSlots) {
  // These slots give fixed answers; the empty request list below shows that none of them reached
  // the peer.
  EXPECT_EQ(view->reserved1(1, 2, 3, 4), 1);
  EXPECT_EQ(view->reserved2(1, 2, 3), 1);
  EXPECT_EQ(view->uploadWithCallback("{}", nullptr, 3), 7511);
  EXPECT_EQ(view->uploadFiles("{\"parent\":1,\"local_path\":\"/tmp/x\"}", nullptr, 3), 7569);
  EXPECT_EQ(view->getUploadCount(), 0);
  EXPECT_EQ(view->cancelUpload("/tmp/x"), 0);
  EXPECT_EQ(view->pauseUpload("/tmp/x"), 0);
  EXPECT_EQ(view->resumeUpload("/tmp/x"), 0);
  EXPECT_EQ(view->stopUpload(), 0);
  EXPECT_EQ(view->getDownloadCount(), 0);
  EXPECT_TRUE(peer.requests().empty());

  std::string text = "filled";
  view->freeString(&text);
  EXPECT_TRUE(text.empty());
  std::wstring wide = L"filled";
  view->freeWString(&wide);
  EXPECT_TRUE(wide.empty());
}

TEST_F(ViewBodiesTest, ARefusedDownloadOrderIsNotReportedAsSuccess) {
  // While cancel-all is in force the service refuses orders without a code of
  // its own; the facade must still answer with a failure.
  ImpDownload* download = ImpDownload::getInstance();
  // Set on the instance directly, so the refusing state holds without any request to the peer.
  download->cancelAllFlag = true;
  EXPECT_NE(view->downloadFile(5, orvatest::TempDir("dl") / "a.bin", nullptr, 0), 0);
  download->resumeDownloads();
  ImpDownload::releaseInstance();
  EXPECT_TRUE(peer.requests().empty());
}

// Against the real test server.
class ViewServerTest : public ::testing::Test {
 protected:
  // Same order as ViewBodiesTest, but against the test server with one user, ann in corp, whose
  // server id the checks compare with.
  void SetUp() override {
    upload_clock::setTickMs(20);  // the upload threads that init starts stop quickly
    initTransferLibrary();
    ASSERT_TRUE(srv.start());
    ann = srv.addUser("corp", "ann", "pw");
    view = ImpFileFolderView::getInstance();
    ASSERT_TRUE(view->init(initText(srv.hostPort())));
  }
  void TearDown() override {
    ImpUpload::getInstance()->stop();  // init started the upload threads
    ImpFileFolderView::releaseInstance();
  }

  // Logs ann in, empties the reply and returns only the code.
  int loginAnn() {
    std::string reply;
    const int rc = view->login("ann", "corp", "pw", &reply);
    view->freeString(&reply);
    return rc;
  }

  testserver::TestServer srv;
  int64_t ann = 0;
  ImpFileFolderView* view = nullptr;
};

TEST_F(ViewServerTest, LoginThenCreateListRenameAndDelete) {
  ASSERT_EQ(loginAnn(), 0);
  // A good login leaves session cookies and sets the view's user id to ann's id on the server.
  EXPECT_FALSE(LoginCookies.get().empty());
  EXPECT_EQ(viewUserId.get(), std::to_string(ann));
  const auto logins = srv.requests("/user/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].fields.at("client"), "windowstool");
  EXPECT_EQ(logins[0].fields.at("version"), "1.2.3.4");

  std::string reply;
  // Trimming holds against the real server too: the folder is created as new folder under parent
  // 0, and the id in the reply matches the server's.
  ASSERT_EQ(view->createFolder(0, " \\new folder/ ", &reply), 0) << reply;
  const Json::Value created = parse(reply)["file"];
  const auto folder = srv.find(ann, "/new folder");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(created["id"].asString(), std::to_string(folder->id));
  const auto creates = srv.requests("/files/create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_TRUE(creates[0].sessionValid);
  EXPECT_EQ(creates[0].fields.at("name"), "new folder");
  EXPECT_EQ(creates[0].fields.at("parentid"), "0");

  ASSERT_EQ(view->getFilesMeta(&reply), 0) << reply;
  // The listing's userid is the one the login set.
  EXPECT_EQ(srv.requests("/files/meta").back().fields.at("userid"), std::to_string(ann));
  EXPECT_EQ(parse(reply)["files"].size(), 1u);

  // Rename and delete are confirmed by looking the folder up on the server by path.
  ASSERT_EQ(view->renameFile(folder->id, " /renamed/ ", &reply), 0) << reply;
  EXPECT_TRUE(srv.find(ann, "/renamed").has_value());
  ASSERT_EQ(view->deleteFile(folder->id, &reply), 0) << reply;
  EXPECT_FALSE(srv.find(ann, "/renamed").has_value());
  ASSERT_EQ(view->logout(&reply), 0) << reply;
}

TEST_F(ViewServerTest, NamesEmptyAfterTrimmingAreRefusedBeforeSending) {
  ASSERT_EQ(loginAnn(), 0);
  // Cleared so that the last check shows the refused calls sent nothing.
  srv.clearRequests();
  struct Case {
    std::function<int(std::string*)> call;
    const char* message;
  };
  // A name that trims to nothing is refused with 7510 before any request. The caller's reply is
  // overwritten with a failure JSON, the last error code and message are set, and the message goes
  // to the FileLoad log.
  const std::vector<Case> cases = {
      {[&](std::string* r) { return view->createFolder(0, " / \\ //", r); }, "dir is empty"},
      {[&](std::string* r) { return view->createFolder(0, "", r); }, "dir is empty"},
      {[&](std::string* r) { return view->renameFile(7, " \r\n ", r); }, "new name is empty"},
  };
  for (const Case& c : cases) {
    std::string reply = "caller's text";
    EXPECT_EQ(c.call(&reply), 7510);
    const Json::Value v = parse(reply);
    EXPECT_EQ(v["result"].asString(), "failure");
    EXPECT_EQ(v["errno"].asInt(), 7510);
    EXPECT_EQ(v["msg"].asString(), c.message);
    EXPECT_EQ(view->getLastErrorCode(), 7510);
    std::string msg;
    view->getLastErrorMsg(&msg);
    EXPECT_EQ(msg, c.message);
    EXPECT_NE(logText().find(c.message), std::string::npos);
  }
  EXPECT_TRUE(srv.requests().empty());
}

TEST_F(ViewServerTest, RefusedLoginLeavesNoCookiesAndWritesNoLogLine) {
  ASSERT_EQ(loginAnn(), 0);
  ASSERT_FALSE(LoginCookies.get().empty());
  // The log is taken before the wrong login, to show that the refused login adds no line and that
  // the password text does not appear.
  const std::string logBefore = logText();

  std::string reply;
  const int rc = view->login("ann", "corp", "wrong", &reply);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(parse(reply)["errno"].asInt(), rc);
  EXPECT_EQ(view->getLastErrorCode(), rc);
  // A refused login clears the cookies that the earlier good login left.
  EXPECT_TRUE(LoginCookies.get().empty());
  EXPECT_EQ(logText(), logBefore);
  EXPECT_EQ(logText().find("wrong"), std::string::npos);

  // Without a session the next request is refused by the server.
  EXPECT_NE(view->getFilesMeta(&reply), 0);
}

TEST_F(ViewServerTest, FailuresComeBackAsTheFailureReplyAndAreLogged) {
  ASSERT_EQ(loginAnn(), 0);
  // Errno fault: the server answers this route with errno 605, which the facade returns as its own
  // code, with a reply holding exactly errno, msg and result; the member names are compared in
  // sorted order.
  testserver::Fault f;
  f.kind = testserver::FaultKind::Errno;
  f.route = "/files/query";
  f.value = 605;
  srv.armFault(f);
  std::string reply;
  EXPECT_EQ(view->queryFiles(0, &reply), 605);
  const Json::Value v = parse(reply);
  EXPECT_EQ(v.getMemberNames(), (std::vector<std::string>{"errno", "msg", "result"}));
  EXPECT_EQ(view->getLastErrorCode(), 605);
  // The failed request is logged with its URL and its body.
  EXPECT_NE(logText().find("request url:"), std::string::npos);
  EXPECT_NE(logText().find(",body:parentid=0"), std::string::npos);

  // Status fault: an HTTP 404 becomes code 7502, with the status carried in msg.
  f.kind = testserver::FaultKind::Status;
  f.value = 404;
  srv.armFault(f);
  EXPECT_EQ(view->queryFiles(0, &reply), 7502);
  EXPECT_EQ(parse(reply)["msg"].asString(), "HTTP POST, status code is invalid, code:404");

  // The one client carries on after failures.
  EXPECT_EQ(view->queryFiles(0, &reply), 0) << reply;
}

// A second releaseInstance in a row does nothing. After a release, getInstance builds a new,
// uninitialised view; the last two calls release that view and stop the upload threads that the
// first init started.
TEST(ViewInstanceTest, ReleaseGivesAFreshInstance) {
  ImpFileFolderView* first = ImpFileFolderView::getInstance();
  ASSERT_TRUE(first->init("{}"));
  EXPECT_EQ(ImpFileFolderView::getInstance(), first);
  ImpFileFolderView::releaseInstance();
  ImpFileFolderView::releaseInstance();  // none: nothing happens
  EXPECT_FALSE(ImpFileFolderView::getInstance()->initialised());
  ImpFileFolderView::releaseInstance();
  ImpUpload::getInstance()->stop();
}

TEST(ViewExportsTest, TheSharedLibraryExportsAllTenCreators) {
  platform::DynamicLibrary lib;
  // Loaded by file name; all ten create and release exports must resolve.
  ASSERT_TRUE(lib.open("OV_Transfer.dll")) << lib.lastError();
  for (const char* name : {"createIUpload", "releaseIUpload", "createIDownload", "releaseIDownload",
                           "createINetControl", "releaseINetControl", "createIFileFolderView",
                           "releaseIFileFolderView", "createINetUtil", "releaseINetUtil"}) {
    EXPECT_NE(lib.symbol(name), nullptr) << name;
  }
  auto create = lib.function<CreateIFileFolderViewFn>("createIFileFolderView");
  auto release = lib.function<ReleaseIFileFolderViewFn>("releaseIFileFolderView");
  ASSERT_TRUE(create && release);
  IFileFolderView* view = create();
  ASSERT_NE(view, nullptr);
  // A second create before any release returns the same view.
  EXPECT_EQ(create(), view);
  EXPECT_EQ(view->reserved1(0, 0, 0, 0), 1);
  EXPECT_EQ(view->uploadWithCallback("{}", nullptr, 0), 7511);
  release();
  // After a release, create gives a view again, which is released at once.
  EXPECT_NE(create(), nullptr);
  release();
}

}  // namespace
