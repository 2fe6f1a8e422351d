// The server API against the test server: every operation's form fields as
// the server received them, login and its session cookie, failure replies,
// the abort flag, init and the exports.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "net_control_fixture.h"
#include "platform/dynamic_library.h"
#include "platform/paths.h"
#include "testserver/test_server.h"
#include "transfer/imp_upload.h"
#include "transfer/upload_clock.h"
#include "transfer/transfer_globals.h"

namespace {

using Fields = std::map<std::string, std::string>;
using nctest::parse;

// Each test gets its own test server with user "ann" in domain "corp". It also gets the
// ImpNetControl singleton, initialised against that server with the recorders in place and no
// session yet. TearDown undoes the shared state that tests change, then releases the singleton.
class NetControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    upload_clock::setTickMs(20);  // the upload threads that init starts stop quickly
    initTransferLibrary();
    // This must come before net->init. Without it, init would configure the library's own
    // ImpUpload, as the init test shows once it passes nullptr services.
    nctest::useRecordingServices();
    ASSERT_TRUE(srv.start());
    ann = srv.addUser("corp", "ann", "pw");
    net = ImpNetControl::getInstance();
    ASSERT_NE(net, nullptr);
    // The global param manager is saved before it is nulled, so that TearDown can restore it. The
    // HTTPS test also restores it itself so that it can read the settings.
    storedParams = paramManager;
    net->setParamManager(nullptr);  // plain http whatever the settings say
    ASSERT_TRUE(net->init(nctest::initText(srv.hostPort())));
  }
  void TearDown() override {
    // abortFlag is global and outlives the instance. A flag left raised would make every request
    // in later tests fail with 42.
    net->setAbort(false);
    net->setParamManager(storedParams);
    ImpNetControl::releaseInstance();
  }

  // The reply text is freed at once; only the return code matters here. 0 means the server
  // accepted the login and its session cookie was stored.
  int loginAnn() {
    std::string reply;
    const int rc = net->login("ann", "pw", "corp", &reply);
    net->freeString(&reply);
    return rc;
  }

  testserver::TestServer srv;
  int64_t ann = 0;
  ImpNetControl* net = nullptr;
  IParamManager* storedParams = nullptr;
};

// Builds a Fault for srv.armFault. In the uses below, value is the errno to reply with for Errno
// and the HTTP status for Status; Drop passes 0.
testserver::Fault fault(testserver::FaultKind kind, const std::string& route, int value) {
  testserver::Fault f;
  f.kind = kind;
  f.route = route;
  f.value = value;
  return f;
}

// Only id, type and path are set. In the by-info cases, an id of -1 makes the call send the path
// and a positive id makes it send only "fileid", ignoring the path. With id 0 and path " / " the
// call is refused.
FileInfo record(int64_t id, int type, const std::string& path) {
  FileInfo info;
  info.file_id = id;
  info.type = static_cast<uint8_t>(type);
  info.file_path = path;
  return info;
}

TEST_F(NetControlTest, EveryOperationSendsItsFormFields) {
  ASSERT_EQ(loginAnn(), 0);
  const int64_t docs = srv.mkdir(ann, "/docs");
  const int64_t b = srv.putFile(ann, "/docs/b.txt", "b");
  const int64_t d = srv.putFile(ann, "/docs/d.txt", "d");
  const int64_t e = srv.putFile(ann, "/docs/e.txt", "e");
  const int64_t f = srv.putFile(ann, "/docs/f.txt", "f");
  srv.putFile(ann, "/docs/a.txt", "a");
  srv.mkdir(ann, "/old");
  const int64_t bob = srv.addUser("corp", "bob", "pw2");
  // These are the ids as decimal text, the form in which they appear in the recorded request
  // fields.
  const std::string D = std::to_string(docs), F = std::to_string(f), U = std::to_string(ann);

  // rc is the expected return code. When it is non-zero it must also be the "errno" in the reply.
  struct Case {
    const char* what;
    std::function<int(std::string*)> call;
    std::string route;
    Fields fields;
    int rc;
  };
  // Run in order: later cases see what earlier ones did on the server.
  const std::vector<Case> cases = {
      {"create folder by path", [&](std::string* r) { return net->createFolderByPath("\\docs\\", " report\r\n", r); },
       "/files/create", {{"name", " report"}, {"type", "0"}, {"path", "/docs"}}, 0},  // line ends go, blanks stay
      {"create folder at the root by path", [&](std::string* r) { return net->createFolderByPath("", "top", r); },
       "/files/create", {{"name", "top"}, {"type", "0"}, {"path", "/"}}, 0},
      {"create folder", [&](std::string* r) { return net->createFolder(0, "new folder", r); },
       "/files/create", {{"parentid", "0"}, {"name", "new folder"}, {"type", "0"}}, 0},
      {"create folder turns \\ into /", [&](std::string* r) { return net->createFolder(docs, "a\\b", r); },
       "/files/create", {{"parentid", D}, {"name", "a/b"}, {"type", "0"}}, 602},
      {"create file", [&](std::string* r) { return net->createFile(docs, "c.txt", r); },
       "/files/create", {{"parentid", D}, {"name", "c.txt"}, {"type", "1"}}, 0},
      {"delete by path", [&](std::string* r) { return net->deleteFileByPath("/docs\\a.txt", r); },
       "/files/delete", {{"path", "/docs/a.txt"}}, 0},
      {"delete by id", [&](std::string* r) { return net->deleteFile(b, r); },
       "/files/delete", {{"fileid", std::to_string(b)}}, 0},
      {"delete by record path", [&](std::string* r) { return net->deleteFileByInfo(record(-1, 255, "/top"), r); },
       "/files/delete", {{"path", "/top"}, {"type", "0"}}, 0},
      {"delete by record id", [&](std::string* r) { return net->deleteFileByInfo(record(d, 1, "/elsewhere"), r); },
       "/files/delete", {{"fileid", std::to_string(d)}}, 0},
      {"delete of a deleted item", [&](std::string* r) { return net->deleteFile(d, r); },
       "/files/delete", {{"fileid", std::to_string(d)}}, 675},
      {"rename by path", [&](std::string* r) { return net->renameFileByPath("/old", "new", r); },
       "/files/rename", {{"path", "/old"}, {"newname", "new"}}, 0},
      {"rename by id keeps \\", [&](std::string* r) { return net->renameFile(e, "a\\b", r); },
       "/files/rename", {{"fileid", std::to_string(e)}, {"newname", "a\\b"}}, 0},
      {"rename by record path",
       [&](std::string* r) { return net->renameFileByInfo(record(-1, 1, "\\docs\\f.txt"), "g.txt", r); },
       "/files/rename", {{"path", "/docs/f.txt"}, {"newname", "g.txt"}}, 0},
      {"rename by record id", [&](std::string* r) { return net->renameFileByInfo(record(f, 1, ""), "h.txt", r); },
       "/files/rename", {{"fileid", F}, {"newname", "h.txt"}}, 0},
      {"whole listing", [&](std::string* r) { return net->getFilesMeta(ann, 0, -1, -1, r); },
       "/files/meta", {{"userid", U}, {"start", "0"}}, 0},
      {"listing page", [&](std::string* r) { return net->getFilesMeta(ann, 5, 0, 2, r); },
       "/files/meta", {{"userid", U}, {"start", "5"}, {"type", "2"}}, 0},
      {"listing with limit", [&](std::string* r) { return net->getFilesMeta(ann, 0, 100, 1, r); },
       "/files/meta", {{"userid", U}, {"start", "0"}, {"limit", "100"}, {"type", "1"}}, 0},
      {"changes", [&](std::string* r) { return net->getFilesUpdates(ann, "2024-01-02 03:04:05", r); },
       "/files/updates", {{"userid", U}, {"lutime", "2024-01-02 03:04:05"}}, 0},
      {"exists", [&](std::string* r) { return net->checkFileExist(docs, "h & j=k+l.txt", r); },
       "/files/exist", {{"parentid", D}, {"name", "h & j=k+l.txt"}}, 0},
      {"one record", [&](std::string* r) { return net->getOneFileMeta(f, r); },
       "/files/onemeta", {{"fileid", F}}, 0},
      {"received share of a file", [&](std::string* r) { return net->getShareReceiveOfFile("", f, r); },
       "/share/receive", {{"fileid", F}}, 0},
      {"received shares", [&](std::string* r) { return net->getShareReceive("user", true, r); },
       "/share/receive", {{"sharetype", "user"}, {"all", "true"}}, 0},
      {"received shares, not all", [&](std::string* r) { return net->getShareReceive("", false, r); },
       "/share/receive", {{"all", "false"}}, 0},
      {"sent shares", [&](std::string* r) { return net->getShareSend(r); },
       "/share/send", {{"empty_data", "1"}}, 0},
      {"create share", [&](std::string* r) { return net->createShare(f, bob, 1, r); },
       "/share/create", {{"fileid", F}, {"userid", std::to_string(bob)}, {"roleid", "1"}}, 0},
      {"share role", [&](std::string* r) { return net->getShareRole(f, r); },
       "/share/role", {{"fileid", F}}, 0},
      {"delete share", [&](std::string* r) { return net->deleteShare(f, bob, r); },
       "/share/delete", {{"fileid", F}, {"userid", std::to_string(bob)}}, 0},
      {"user info", [&](std::string* r) { return net->getUserInfo(0, 0, r); },
       "/user/info", {{"groupid", "0"}, {"orgid", "0"}}, 0},
      {"org info", [&](std::string* r) { return net->getOrgInfo(3, r); },
       "/org/info", {{"orgid", "3"}}, 0},
      {"group info", [&](std::string* r) { return net->getGroupInfo(r); },
       "/group/info", {{"empty_data", "1"}}, 0},
      {"role info", [&](std::string* r) { return net->getRoleInfo(1, 0, r); },
       "/role/info", {{"type", "1"}}, 0},
      {"role info of an organisation", [&](std::string* r) { return net->getRoleInfo(1, 3, r); },
       "/role/info", {{"type", "1"}, {"orgid", "3"}}, 0},
      {"negative id", [&](std::string* r) { return net->getOneFileMeta(-1, r); },
       "/files/onemeta", {{"fileid", "-1"}}, 0},
      {"logout", [&](std::string* r) { return net->logout(r); },
       "/user/logout", {{"empty_data", "1"}}, 0},
  };

  // The request log is cleared before each case, so that exactly one request can be attributed to
  // it. The reply starts as "caller's text" to show that the operation replaces it with the
  // server's reply on success and on failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    srv.clearRequests();
    std::string reply = "caller's text";
    EXPECT_EQ(c.call(&reply), c.rc) << reply;
    const auto got = srv.requests();
    // ASSERT ends the whole test at the first case that sends no request or several. Later cases
    // rely on the server state that earlier ones left, so continuing would give misleading
    // failures.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].route, c.route);
    EXPECT_EQ(got[0].fields, c.fields);
    EXPECT_TRUE(got[0].sessionValid) << "the login's session cookie travels with every request";
    const Json::Value v = parse(reply);
    // For example, the "a\\b" folder case expects the server's 602 back both as the return value
    // and as "errno", alongside "result":"failure".
    EXPECT_EQ(v["result"].asString(), c.rc == 0 ? "success" : "failure");
    if (c.rc != 0) {
      EXPECT_EQ(v["errno"].asInt(), c.rc);
    }
    net->freeString(&reply);
    // freeString must leave the caller's string empty, whatever it held.
    EXPECT_TRUE(reply.empty());
  }

  // What the operations did on the server.
  EXPECT_TRUE(srv.find(ann, "/docs/ report"));
  // Parent id 0 puts the folder at the root, so it appears at "/new folder".
  EXPECT_TRUE(srv.find(ann, "/new folder"));
  EXPECT_TRUE(srv.find(ann, "/docs/c.txt"));
  EXPECT_FALSE(srv.find(ann, "/docs/a.txt"));
  // "/top" was created by the second case and then deleted by the record-path case, so it must be
  // gone.
  EXPECT_FALSE(srv.find(ann, "/top"));
  EXPECT_TRUE(srv.find(ann, "/new"));
  // renameFile sends the backslash unchanged, unlike createFolder, which turns it into "/". The
  // server stores the name "a\\b" as given.
  EXPECT_EQ(srv.entry(e)->name, "a\\b");
  // f was renamed by path to g.txt and then by id to h.txt, so only h.txt remains under /docs.
  EXPECT_TRUE(srv.find(ann, "/docs/h.txt"));
}

// Each case must fail locally with 7510: no request may reach the server, and LastErrorInfo must
// hold 7510 and the message. Only createFolderByPath writes a failure reply; the other calls leave
// the caller's text alone. The "before" cases fix the order of checks: an empty name is reported
// ahead of a bad path or id.
TEST_F(NetControlTest, RefusedArgumentsSendNothing) {
  ASSERT_EQ(loginAnn(), 0);
  struct Case {
    const char* what;
    std::function<int(std::string*)> call;
    std::string message;
    bool failureReply;  // the reply holds the failure reply; otherwise it is untouched
  };
  const std::vector<Case> cases = {
      {"create by path, separators only", [&](std::string* r) { return net->createFolderByPath("/a", " \\/ ", r); },
       "path name is empty", true},
      {"create folder, blank name", [&](std::string* r) { return net->createFolder(0, " \r\n", r); },
       "new name is empty", false},
      {"create file, bad parent", [&](std::string* r) { return net->createFile(-1, "x", r); },
       "parent fileid is invalid", false},
      {"delete by path, blank", [&](std::string* r) { return net->deleteFileByPath("  ", r); }, "fileid is invalid",
       false},
      {"delete by path, separators only", [&](std::string* r) { return net->deleteFileByPath("/\\/", r); },
       "fileid is invalid", false},
      {"delete id 0", [&](std::string* r) { return net->deleteFile(0, r); }, "fileid is invalid", false},
      {"delete id -1", [&](std::string* r) { return net->deleteFile(-1, r); }, "fileid is invalid", false},
      {"delete record without id or path", [&](std::string* r) { return net->deleteFileByInfo(record(-1, 1, ""), r); },
       "fileid or path is invalid", false},
      {"delete record, path /", [&](std::string* r) { return net->deleteFileByInfo(record(0, 0, " / "), r); },
       "fileid or path is invalid", false},
      {"rename, empty name before empty path", [&](std::string* r) { return net->renameFileByPath("", " ", r); },
       "new name is empty", false},
      {"rename by path, separators only", [&](std::string* r) { return net->renameFileByPath("\\", "x", r); },
       "old path or fileid is invalid", false},
      {"rename, empty name before bad id", [&](std::string* r) { return net->renameFile(0, "", r); },
       "new name is empty", false},
      {"rename id 0", [&](std::string* r) { return net->renameFile(0, "x", r); }, "fileid is invalid", false},
      {"rename record, separators only",
       [&](std::string* r) { return net->renameFileByInfo(record(-1, 1, "//"), "x", r); },
       "old path or fileid is invalid", false},
      {"rename record, empty name", [&](std::string* r) { return net->renameFileByInfo(record(5, 1, ""), "\n", r); },
       "new name is empty", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    srv.clearRequests();
    std::string reply = "caller's text";
    EXPECT_EQ(c.call(&reply), 7510);
    EXPECT_TRUE(srv.requests().empty());
    EXPECT_EQ(LastErrorInfo.code(), 7510);
    EXPECT_EQ(LastErrorInfo.get().msg, c.message);
    if (c.failureReply) {
      // The reply has the same shape as a server failure: keys in sorted order, FastWriter's
      // compact form and a trailing newline.
      EXPECT_EQ(reply, "{\"errno\":7510,\"msg\":\"" + c.message + "\",\"result\":\"failure\"}\n");
    } else {
      EXPECT_EQ(reply, "caller's text");
    }
  }
}

TEST_F(NetControlTest, LoginKeepsTheSessionCookieAndLaterRequestsSendIt) {
  // A stale cookie is planted first. The 608 below shows that a cookie which is not the server's
  // session cookie gets no access.
  LoginCookies.set({"stale=1"});
  std::string reply;
  // Before any login the server refuses the request for want of a session.
  EXPECT_EQ(net->getFilesMeta(ann, 0, -1, -1, &reply), 608);
  ASSERT_EQ(net->login("ann", "pw", "corp", &reply), 0);
  const Json::Value v = parse(reply);
  EXPECT_EQ(v["result"].asString(), "success");
  EXPECT_EQ(v["userid"].asString(), std::to_string(ann));
  const auto cookies = LoginCookies.get();
  ASSERT_EQ(cookies.size(), 1u);
  // rfind with position 0 only matches at the start, so this checks that the single kept cookie
  // begins with the session name.
  EXPECT_EQ(cookies[0].rfind("OVSESSID=", 0), 0u);

  const auto logins = srv.requests("/user/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].fields.at("user"), "ann");
  EXPECT_EQ(logins[0].fields.at("domain"), "corp");
  // "client" is the fixed "windows", and "version" comes from client_version in the init text
  // given in SetUp.
  EXPECT_EQ(logins[0].fields.at("client"), "windows");
  EXPECT_EQ(logins[0].fields.at("version"), "1.2.3.4");

  srv.clearRequests();
  EXPECT_EQ(net->getFilesMeta(ann, 0, -1, -1, &reply), 0);
  ASSERT_EQ(srv.requests().size(), 1u);
  EXPECT_TRUE(srv.requests()[0].sessionValid);

  // Every login starts a new session: a failed one leaves no cookies and
  // answers the failure reply.
  EXPECT_EQ(net->login("ann", "wrong", "corp", &reply), 604);
  EXPECT_EQ(reply, "{\"errno\":604,\"msg\":\"information error\",\"result\":\"failure\"}\n");
  EXPECT_EQ(LastErrorInfo.code(), 604);
  // The failed login clears the cookie list, so the earlier session cannot be used again after it.
  EXPECT_TRUE(LoginCookies.get().empty());
}

// The credentials contain &, =, +, a literal %25, spaces and non-ASCII text. Each of these must be
// escaped in the form body for the server to decode exactly the same strings.
TEST_F(NetControlTest, SpecialCharactersInCredentialsReachTheServerUnchanged) {
  const std::string user = "a&b=c+d %25 é";
  const std::string password = "p&w=+ 密码%2b";
  const std::string domain = "dom&ain=+ü";
  srv.addUser(domain, user, password);
  std::string reply;
  ASSERT_EQ(net->login(user, password, domain, &reply), 0) << reply;
  const auto logins = srv.requests("/user/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].fields.at("user"), user);
  EXPECT_EQ(logins[0].fields.at("domain"), domain);
  // The server keeps no password in its log; the login passing shows it arrived intact.
  EXPECT_EQ(net->login(user, password + "x", domain, &reply), 604);
}

TEST_F(NetControlTest, ServerFailuresComeBackAsTheFailureReply) {
  ASSERT_EQ(loginAnn(), 0);
  std::string reply;

  srv.armFault(fault(testserver::FaultKind::Errno, "/files/meta", 617));
  EXPECT_EQ(net->getFilesMeta(ann, 0, -1, -1, &reply), 617);
  Json::Value v = parse(reply);
  // getMemberNames returns the keys sorted, so this proves the reply has exactly these three keys
  // and nothing from the server's own reply.
  EXPECT_EQ(v.getMemberNames(), (std::vector<std::string>{"errno", "msg", "result"}));
  EXPECT_EQ(v["errno"].asInt(), 617);
  EXPECT_EQ(v["result"].asString(), "failure");
  EXPECT_EQ(LastErrorInfo.code(), 617);

  srv.armFault(fault(testserver::FaultKind::Status, "/files/onemeta", 500));
  // An HTTP status other than success is reported as 7502, and the message carries the status,
  // here 500.
  EXPECT_EQ(net->getOneFileMeta(1, &reply), 7502);
  EXPECT_EQ(reply, "{\"errno\":7502,\"msg\":\"HTTP POST, status code is invalid, code:500\",\"result\":\"failure\"}\n");

  srv.armFault(fault(testserver::FaultKind::Drop, "/share/send", 0));
  const int dropped = net->getShareSend(&reply);
  // The code for a dropped connection depends on the HTTP layer, so the test only requires that it
  // is non-zero and that it matches "errno".
  EXPECT_NE(dropped, 0);
  v = parse(reply);
  EXPECT_EQ(v["errno"].asInt(), dropped);
  EXPECT_FALSE(v["msg"].asString().empty());

  // A success leaves the last failure in LastErrorInfo for the listing
  // operations, while the share and organisation operations clear it first.
  EXPECT_EQ(net->getFilesMeta(ann, 0, -1, -1, &reply), 0);
  EXPECT_EQ(LastErrorInfo.code(), dropped);
  EXPECT_EQ(net->getGroupInfo(&reply), 0);
  EXPECT_EQ(LastErrorInfo.code(), 0);
}

// While abortFlag is set, requests return 42 and write a failure reply without reaching the
// server. login and logout are the exceptions: login goes through and lowers the flag, while
// logout goes through but leaves it raised.
TEST_F(NetControlTest, AbortMakesEveryRequestButLogoutFailUntilClearedOrLogin) {
  ASSERT_EQ(loginAnn(), 0);
  std::string reply;
  net->setAbort(true);
  EXPECT_EQ(net->getFilesMeta(ann, 0, -1, -1, &reply), 42);
  EXPECT_EQ(parse(reply)["errno"].asInt(), 42);
  EXPECT_EQ(net->createFolder(0, "x", &reply), 42);
  // The folder is missing on the server, so the aborted call never sent its request.
  EXPECT_FALSE(srv.find(ann, "/x"));

  net->setAbort(false);
  EXPECT_EQ(net->getFilesMeta(ann, 0, -1, -1, &reply), 0);

  net->setAbort(true);
  EXPECT_EQ(loginAnn(), 0);  // a login always gets through, and clears the flag
  EXPECT_FALSE(abortFlag);
  EXPECT_EQ(net->getFilesMeta(ann, 0, -1, -1, &reply), 0);
  // The engine's stop raises the flag while the client's logout is on its
  // way: the logout gets through all the same, and ends the session.
  net->setAbort(true);
  EXPECT_EQ(net->logout(&reply), 0);
  EXPECT_EQ(srv.requests("/user/logout").size(), 1u);
  // The flag is still raised after the logout, so the next request is refused again.
  EXPECT_EQ(net->getFilesMeta(ann, 0, -1, -1, &reply), 42);
}

TEST_F(NetControlTest, InitSetsTheServerAndHandsTheUploadServiceItsConfiguration) {
  auto& upload = nctest::recordingUpload();
  auto& download = nctest::recordingDownload();
  const std::string apiBase = "http://" + srv.hostPort() + "/orvanta/index.php?r=api";
  EXPECT_EQ(ApiBaseUrl.get(), apiBase);
  EXPECT_EQ(ClientVersion.get(), "1.2.3.4");
  EXPECT_TRUE(net->initialised());
  // With the user's settings, not in the program folder.
  const std::string cookieFile = platform::productConfigDir() + "/orva_cookie.txt";
  EXPECT_EQ(CookieFilePath.get(), cookieFile);
  ASSERT_FALSE(upload.configs.empty());
  Json::Value expected(Json::objectValue);
  expected["cookie_file"] = cookieFile;
  expected["url"] = apiBase;
  // The config text is compared whole, so the key set, its sorted order and FastWriter's trailing
  // newline all have to match.
  EXPECT_EQ(upload.configs.back(), Json::FastWriter().write(expected));
  const int downloadInits = download.inits;
  EXPECT_GT(downloadInits, 0);

  // A text that does not parse changes nothing.
  const size_t handed = upload.configs.size();
  // The closing brace is missing, so parsing fails with 7303 before any global or either service
  // is touched.
  EXPECT_FALSE(net->init("{\"domain_host\": \"10.0.0.1:80\""));
  EXPECT_EQ(ApiBaseUrl.get(), apiBase);
  EXPECT_EQ(ClientVersion.get(), "1.2.3.4");
  EXPECT_EQ(upload.configs.size(), handed);
  EXPECT_EQ(download.inits, downloadInits);
  EXPECT_EQ(LastErrorInfo.code(), 7303);
  EXPECT_EQ(LastErrorInfo.get().msg, "failed to parse json string");

  // Only "cookie_file" and "url" are passed on.
  EXPECT_TRUE(net->init("{\"domain_host\":\"10.0.0.1:80\",\"client_version\":\"2.0\",\"secret\":\"s\"}"));
  EXPECT_EQ(parse(upload.configs.back()).getMemberNames(), (std::vector<std::string>{"cookie_file", "url"}));
  EXPECT_EQ(ApiBaseUrl.get(), "http://10.0.0.1:80/orvanta/index.php?r=api");

  // An empty object: no scheme, no host, the default version.
  EXPECT_TRUE(net->init("{}"));
  EXPECT_EQ(ApiBaseUrl.get(), "/orvanta/index.php?r=api");
  EXPECT_EQ(ClientVersion.get(), "0.0.0.0");
  // There is one more init for each of the two successful inits since downloadInits was read. The
  // failed init added none.
  EXPECT_EQ(download.inits, downloadInits + 2);
  std::string reply;
  EXPECT_NE(net->getGroupInfo(&reply), 0);  // no server to reach

  // Without stand-ins, init configures the library's own upload service.
  ImpNetControl::setTransferServices(nullptr, nullptr);
  EXPECT_TRUE(net->init(nctest::initText(srv.hostPort())));
  // With both factories set to nullptr, init falls back to the ImpUpload singleton and gives it
  // the same URL and cookie file.
  EXPECT_EQ(ImpUpload::getInstance()->homeBaseUrl(), apiBase);
  EXPECT_EQ(ImpUpload::getInstance()->homeCookieFile(), cookieFile);
  ImpUpload::getInstance()->stop();  // init started the upload threads
  // The recorders are put back so that TearDown and later tests do not drive the real service.
  nctest::useRecordingServices();

  net->unInit();
  // unInit clears the initialised state that init set.
  EXPECT_FALSE(net->initialised());
}

TEST_F(NetControlTest, InitChoosesHttpsFromTheSettings) {
  // The settings are read through the global param manager that SetUp nulled, so it is restored
  // here before init runs.
  net->setParamManager(storedParams);
  if (!loadParamManager()) GTEST_SKIP() << "libOV_SysConfig.so is not built";
  IParamManager* pm = paramManager;
  ASSERT_TRUE(pm->setParamInt(PARAM_HTTPS, 1));
  EXPECT_TRUE(net->init(nctest::initText("10.1.2.3:8443")));
  EXPECT_EQ(ApiBaseUrl.get(), "https://10.1.2.3:8443/orvanta/index.php?r=api");
  // Setting 0 shows that the scheme follows the setting on each init, and it also leaves the
  // setting at 0 for later runs.
  ASSERT_TRUE(pm->setParamInt(PARAM_HTTPS, 0));
  EXPECT_TRUE(net->init(nctest::initText("10.1.2.3:8443")));
  EXPECT_EQ(ApiBaseUrl.get(), "http://10.1.2.3:8443/orvanta/index.php?r=api");
}

// This goes through the library's exported C functions rather than the class. Creates return the
// same instance until a release. A second release with nothing created must be harmless, and a
// create after a release hands out an instance again.
TEST(NetControlExports, CreateHandsOutOneInstanceUntilReleased) {
  platform::DynamicLibrary lib;
  ASSERT_TRUE(lib.open("OV_Transfer.dll"));
  auto create = lib.function<CreateINetControlFn>("createINetControl");
  auto release = lib.function<ReleaseINetControlFn>("releaseINetControl");
  ASSERT_TRUE(create && release);
  INetControl* first = create();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(create(), first);
  std::string text = "reply";
  // The exported interface frees strings the same way: the caller's string is left empty.
  first->freeString(&text);
  EXPECT_TRUE(text.empty());
  release();
  release();  // nothing left to release
  INetControl* again = create();
  EXPECT_NE(again, nullptr);
  release();
}

}  // namespace
