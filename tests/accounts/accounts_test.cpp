// Does what the client does at start-up for accounts and versions: loads the
// settings and transfer libraries by name from a program folder, creates the
// objects through the exports, wires them, and logs in against the local test
// server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <json/json.h>
#include <unistd.h>

#include <functional>

#include "include/i_download.h"
#include "include/i_file_folder_view.h"
#include "include/i_net_control.h"
#include "include/i_net_util.h"
#include "include/i_param_manager.h"
#include "include/i_upload.h"
#include "include/i_user_manager.h"
#include "include/i_version_manager.h"
#include "platform/dynamic_library.h"
#include "support/test_env.h"
#include "../transfer/raw_http_peer.h"
#include "testserver/test_server.h"

namespace {

// The libraries and the objects the client would create, wired as at start-up.
class ClientLibraries {
 public:
  explicit ClientLibraries(const std::string& programDir) : env_("ORVA_PROGRAM_DIR", programDir) {
    for (const char* lib : {"libOV_SysConfig.so", "libOV_Transfer.so"})
      ::symlink((orvatest::binDir() + "/" + lib).c_str(), (programDir + "/" + lib).c_str());
    EXPECT_TRUE(sysconfig.open("OV_SysConfig.dll")) << sysconfig.lastError();
    EXPECT_TRUE(transfer.open("OV_Transfer.dll")) << transfer.lastError();
    EXPECT_EQ(sysconfig.path(), programDir + "/libOV_SysConfig.so");
  }

  template <typename F>
  F fn(const platform::DynamicLibrary& lib, const char* name) {
    auto f = lib.function<F>(name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }

  void createAndWire() {
    params = fn<IParamManager* (*)()>(sysconfig, "createIParamManager")();
    users = fn<IUserManager* (*)()>(sysconfig, "create_user_manager")();
    versions = fn<IVersionManager* (*)()>(sysconfig, "create_version_manager")();
    download = fn<IDownload* (*)()>(transfer, "createIDownload")();
    netUtil = fn<INetUtil* (*)()>(transfer, "createINetUtil")();
    net = fn<INetControl* (*)()>(transfer, "createINetControl")();
    upload = fn<IUpload* (*)()>(transfer, "createIUpload")();
    ASSERT_TRUE(params && users && versions && download && netUtil && net && upload);
    net->setParamManager(params);
    users->setNetControl(net);
    versions->setNetUtil(netUtil);
  }

  void release() {
    fn<void (*)(IUserManager**)>(sysconfig, "del_user_manager")(&users);
    fn<void (*)(IVersionManager**)>(sysconfig, "del_version_manager")(&versions);
    fn<void (*)()>(transfer, "releaseINetControl")();
    fn<void (*)()>(transfer, "releaseINetUtil")();
    fn<void (*)()>(transfer, "releaseIDownload")();
    fn<void (*)()>(transfer, "releaseIUpload")();
    users = nullptr;
    versions = nullptr;
  }

  orvatest::ScopedEnv env_;
  platform::DynamicLibrary sysconfig;
  platform::DynamicLibrary transfer;
  IParamManager* params = nullptr;
  IUserManager* users = nullptr;
  IVersionManager* versions = nullptr;
  IDownload* download = nullptr;
  INetUtil* netUtil = nullptr;
  INetControl* net = nullptr;
  IUpload* upload = nullptr;
};

std::string hexOf(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    ann = server.addUser("corp", "ann", "s3cret&=+ü");
    libs.createAndWire();
    ASSERT_TRUE(libs.params->setServerIpPort("127.0.0.1", std::to_string(server.port())));
  }
  void TearDown() override { libs.release(); }

  testserver::TestServer server;
  orvatest::TempDir program{"program"};
  ClientLibraries libs{program.path()};
  int64_t ann = 0;
};

TEST_F(AccountsTest, LoginStoresTheUserAndLogoutForgetsIt) {
  ASSERT_TRUE(libs.users->login("corp", "ann", "s3cret&=+ü"));
  std::string id;
  libs.users->getUserId(id);
  EXPECT_EQ(id, std::to_string(ann));
  EXPECT_EQ(libs.params->getUserId(), ann);

  // The user's settings file sits in the server's hex-named folder.
  const std::string serverFolder = hexOf("127.0.0.1_" + std::to_string(server.port()));
  const std::string userIni = libs.params->getUserIniPath();
  EXPECT_NE(userIni.find("/" + serverFolder + "/" + id + "/" + id + ".ini"), std::string::npos) << userIni;
  EXPECT_TRUE(orvatest::exists(userIni));

  const auto logins = server.requests("/user/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].fields.at("user"), "ann");
  EXPECT_EQ(logins[0].fields.at("domain"), "corp");
  EXPECT_EQ(logins[0].fields.at("client"), "windows");

  EXPECT_TRUE(libs.users->logout());
  libs.users->getUserId(id);
  EXPECT_EQ(id, "");
}

TEST_F(AccountsTest, RefusedLoginsReportTheServersErrno) {
  EXPECT_FALSE(libs.users->login("corp", "ann", "wrong"));
  EXPECT_EQ(libs.users->getLastError(), 604);
  std::string id;
  libs.users->getUserId(id);
  EXPECT_EQ(id, "");

  // A failed transfer comes back as the transfer library's failure reply.
  testserver::Fault fault;
  fault.kind = testserver::FaultKind::Status;
  fault.route = "/user/login";
  fault.value = 500;
  server.armFault(fault);
  EXPECT_FALSE(libs.users->login("corp", "ann", "s3cret&=+ü"));
  EXPECT_EQ(libs.users->getLastError(), 7502);  // the code for a bad HTTP status

  // Without a server address nothing is sent and the last error stays.
  if (!libs.params->setServerIpPort("", "")) GTEST_SKIP() << "the store refuses an empty address";
  server.clearRequests();
  EXPECT_FALSE(libs.users->login("corp", "ann", "s3cret&=+ü"));
  EXPECT_EQ(libs.users->getLastError(), 7502);
  EXPECT_TRUE(server.requests("/user/login").empty());
}

TEST_F(AccountsTest, OddLoginRepliesFailTheLogin) {
  // Replies that claim success without a usable user id; the errno of such a
  // reply may be any number the server sends.
  orvatest::RawHttpPeer peer;
  ASSERT_TRUE(peer.start());
  ASSERT_TRUE(libs.params->setServerIpPort("127.0.0.1", std::to_string(peer.port())));
  for (const char* body : {R"({"result":"success","errno":18446744073709551615})",
                           R"({"result":"success","userid":"../7"})"}) {
    peer.setAnswer(200, body);
    EXPECT_FALSE(libs.users->login("corp", "ann", "pw")) << body;
    EXPECT_EQ(libs.users->getLastError(), -1) << body;
    std::string id;
    libs.users->getUserId(id);
    EXPECT_EQ(id, "") << body;
  }
}

TEST_F(AccountsTest, VersionCheckAgainstTheServer) {
  orvatest::writeFile(program.path() + "/version.ini", "[version]\r\nversion = 2.0.0.0\r\n");
  libs.versions->setServerUrl(server.baseUrl());
  EXPECT_EQ(libs.versions->getType(), 0);
  EXPECT_EQ(libs.versions->getLocalVersion(), "2.0.0.0");

  struct Case { const char* server; bool hasNew; bool newer; const char* unignored; };
  const Case cases[] = {
      {"2.0.0.1", true, true, "2.0.0.1"},
      {"1.5.0.0", false, false, ""},
      {"2.0.0.0", false, false, ""},
      {"2.1.0.0", true, true, "2.1.0.0"},
      {"3.0", true, false, ""},          // the first part decides the update check; not a version otherwise
      {"2.0.0.1.5", false, false, ""},   // five parts: the rest "1.5" is no number
      {"2.0..1", true, true, "2.0..1"},  // an empty part counts as 0
  };
  for (const auto& c : cases) {
    server.setUpdateInfo(c.server, "http://127.0.0.1/download/orva.deb");
    EXPECT_EQ(libs.versions->getServerVersion(), c.server);
    EXPECT_EQ(libs.versions->hasNewVersion(), c.hasNew) << c.server;
    EXPECT_EQ(libs.versions->isServerNewer(), c.newer) << c.server;
    std::string out;
    EXPECT_EQ(libs.versions->getUnignoredNewVersion(out), *c.unignored != 0) << c.server;
    EXPECT_EQ(out, c.unignored) << c.server;
  }
  EXPECT_EQ(libs.versions->getUpdateUrl(), "http://127.0.0.1/download/orva.deb");

  // A skipped version is remembered with the user's settings and hides that
  // update. The program folder's version.ini is only read: a version skipped
  // there by an earlier client still counts until the user skips another.
  orvatest::TempDir config{"config"};
  orvatest::ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
  const std::string installed = "[version]\r\nversion = 2.0.0.0\r\n[orva]\r\nignore_version = 2.0.0.1\r\n";
  orvatest::writeFile(program.path() + "/version.ini", installed);
  server.setUpdateInfo("2.0.0.1", "https://127.0.0.1/new.deb");
  std::string out;
  EXPECT_FALSE(libs.versions->getUnignoredNewVersion(out));
  EXPECT_FALSE(libs.versions->setIgnoreVersion("2.0"));
  ASSERT_TRUE(libs.versions->setIgnoreVersion("2.0.0.0"));
  EXPECT_TRUE(libs.versions->getUnignoredNewVersion(out));
  EXPECT_EQ(out, "2.0.0.1");
  ASSERT_TRUE(libs.versions->setIgnoreVersion("2.0.0.1"));
  EXPECT_FALSE(libs.versions->getUnignoredNewVersion(out));
  libs.versions->getIgnoreVersion(out);
  EXPECT_EQ(out, "2.0.0.1");
  EXPECT_EQ(orvatest::readFile(program.path() + "/version.ini"), installed);
  const std::string kept = config.path() + "/halvern/orvanta/version.ini";
  EXPECT_NE(orvatest::readFile(kept).find("[orva]"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(libs.versions->isServerNewer());

  // An update address that is not a web address is never handed on.
  server.setUpdateInfo("9.0.0.0", "file:///etc/passwd");
  EXPECT_EQ(libs.versions->getServerVersion(), "2.0.0.0");
  EXPECT_EQ(libs.versions->getUpdateUrl(), "https://127.0.0.1/new.deb");
}

TEST_F(AccountsTest, BrowseFacadeLogsInAndCreatesAFolder) {
  auto* view = libs.fn<IFileFolderView* (*)()>(libs.transfer, "createIFileFolderView")();
  ASSERT_NE(view, nullptr);
  Json::Value init;
  init["domain_host"] = server.hostPort();
  init["client_version"] = "2.0.0.0";
  ASSERT_TRUE(view->init(Json::FastWriter().write(init)));
  std::string reply;
  ASSERT_EQ(view->login("ann", "corp", "s3cret&=+ü", &reply), 0) << reply;
  view->freeString(&reply);
  ASSERT_EQ(view->createFolder(0, "Reports 2026", &reply), 0) << reply;
  view->freeString(&reply);
  EXPECT_TRUE(server.find(ann, "/Reports 2026").has_value());
  EXPECT_EQ(server.requests("/user/login").back().fields.at("client"), "windowstool");
  view->unInit();
  libs.fn<void (*)()>(libs.transfer, "releaseIFileFolderView")();
}

TEST_F(AccountsTest, ReleasedObjectsComeBackFresh) {
  libs.versions->setType(1);
  ASSERT_FALSE(libs.users->login("corp", "ann", "wrong"));
  INetControl* first = libs.net;
  EXPECT_EQ(libs.fn<INetControl* (*)()>(libs.transfer, "createINetControl")(), first);  // one per process

  libs.release();
  libs.createAndWire();
  EXPECT_EQ(libs.versions->getType(), 0);
  EXPECT_EQ(libs.versions->getLocalVersion(), "2.0.0.0");
  EXPECT_EQ(libs.users->getLastError(), 0);
  EXPECT_EQ(libs.download->taskCount(), 0);
  // The new server-request object works from scratch.
  EXPECT_TRUE(libs.users->login("corp", "ann", "s3cret&=+ü"));
}

}  // namespace
