// The client core on the real settings and transfer libraries and the local
// test server: login state, space queries, the sync folder set-up, the folder
// among the desktop's places, cache clean-up and power requests.
#include <gtest/gtest.h>

#include <QSettings>
#include <QUrl>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "blockdownload/fake_param_manager.h"
#include "client/orva_util.h"
#include "client/widget_kit.h"
#include "client_fixture.h"
#include "include/i_param_manager.h"
#include "include/i_user_manager.h"
#include "platform/folder_icon.h"
#include "platform/places.h"
#include "platform/power.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "testserver/test_server.h"

namespace reg = platform::registry;
using Lines = std::vector<std::string>;

namespace {

// The folder's metadata::custom-icon as `gio info` reads it; empty without one.
std::string customIcon(const std::string& folder) {
  // The folder goes inside single quotes so a name with blanks or CJK characters reaches gio as
  // one argument; gio's error text is thrown away.
  const std::string command = "gio info -a metadata::custom-icon '" + folder + "' 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  // A shell that can't be started reads the same as a folder with no custom icon.
  if (!p) return std::string();
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  const std::string key = "metadata::custom-icon: ";
  const size_t at = out.find(key);
  if (at == std::string::npos) return std::string();
  const size_t end = out.find('\n', at);
  return out.substr(at + key.size(), end - at - key.size());
}

// GIO keeps folder metadata only with its metadata service on a session bus
// (ctest runs this program under dbus-run-session where it is installed).
bool gioMetadataWorks() {
  // Probed once per process: the bus address must be set and non-empty and the gio tool must run,
  // and later calls reuse the cached answer.
  static const bool works = [] {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus && std::system("gio --version >/dev/null 2>&1") == 0;
  }();
  return works;
}

// Registry paths of the computer folder's class and of its entry under My Computer, which the
// ComputerFolder tests expect registering to create and unregistering to remove.
const std::wstring kClassKey = L"CLSID\\{3249F69D-1257-48f9-BA0E-179A27BF6340}";
const std::wstring kNameSpaceEntry =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\{3249F69D-1257-48f9-BA0E-179A27BF6340}";

// The real libraries that exist in the build, loaded once for the suite.
class RealLibraries : public ::testing::Test {
 protected:
  // Only the libraries the build produced are copied into the fresh program folder; the server
  // gets one user with a 1073741824-byte limit and one five-byte file, and the modules load last,
  // then stay loaded for every test of the suite.
  static void SetUpTestSuite() {
    Lines present;
    for (const auto& lib : clienttest::allLibraries())
      if (orvatest::exists(orvatest::binDir() + "/" + lib)) present.push_back(lib);
    program_ = new clienttest::ProgramFolder(orvatest::binDir(), present);
    server_ = new testserver::TestServer();
    ASSERT_TRUE(server_->start());
    userId_ = server_->addUser("corp", "ann", "pw", 1073741824LL);
    server_->putFile(userId_, "/a.txt", "hello");
    OrvaUtil::loadModules();
  }
  static void TearDownTestSuite() {
    OrvaUtil::unloadModules();
    delete server_;
    delete program_;
  }

  static clienttest::ProgramFolder* program_;
  static testserver::TestServer* server_;
  static int64_t userId_;
};
clienttest::ProgramFolder* RealLibraries::program_ = nullptr;
testserver::TestServer* RealLibraries::server_ = nullptr;
int64_t RealLibraries::userId_ = 0;

TEST_F(RealLibraries, WiredObjectsLogInAndAnswerTheSpaceQueries) {
  ASSERT_NE(OrvaUtil::paramManager, nullptr);
  ASSERT_NE(OrvaUtil::userManager, nullptr);
  ASSERT_NE(OrvaUtil::netUtil, nullptr);
  // buildServerUrl reads the address and port back from the parameter manager, so they are stored
  // first.
  ASSERT_TRUE(OrvaUtil::paramManager->setServerIpPort("127.0.0.1", std::to_string(server_->port())));
  ASSERT_TRUE(OrvaUtil::buildServerUrl());
  EXPECT_EQ(OrvaUtil::getServerUrl(), server_->baseUrl());
  // The user manager reaches the server through the request object it was given.
  ASSERT_TRUE(OrvaUtil::userManager->login("corp", "ann", "pw"));

  // The limit is the user's quota, which formatSize shows as "1GB"; the used space is the five
  // bytes of "hello" in /a.txt.
  EXPECT_EQ(OrvaUtil::getSpaceLimit(), 1073741824LL);
  EXPECT_EQ(OrvaUtil::formatSize(OrvaUtil::getSpaceLimit()), "1GB");
  EXPECT_EQ(OrvaUtil::getUsedSpace(), 5);

  // Every kind of bad reply gives 0.
  struct Case {
    testserver::FaultKind kind;
    int value;
  };
  // Each route meets each of the four fault kinds once; every fault is cleared before the next
  // case so it can't leak into it.
  for (const char* route : {"/user/info", "/files/size"}) {
    for (const Case& c : {Case{testserver::FaultKind::Status, 500}, Case{testserver::FaultKind::Errno, 604},
                          Case{testserver::FaultKind::CutBody, 10}, Case{testserver::FaultKind::Drop, 0}}) {
      testserver::Fault fault;
      fault.kind = c.kind;
      fault.route = route;
      fault.value = c.value;
      server_->armFault(fault);
      const int64_t got = std::string(route) == "/user/info" ? OrvaUtil::getSpaceLimit() : OrvaUtil::getUsedSpace();
      EXPECT_EQ(got, 0) << route << " fault " << static_cast<int>(c.kind);
      server_->clearFaults();
    }
  }
}

TEST_F(RealLibraries, SetupSyncDirStoresTheRootAndGivesEveryFolderItsIcon) {
  initWidgetKit();  // the program's pictures
  ASSERT_TRUE(OrvaUtil::paramManager->setUserId(userId_));
  orvatest::TempDir base("sync");
  const std::string root = base / "Sync";
  // setupSyncDir takes the wide form of the path; it creates the root and its three top folders,
  // stores the root and sets their icons.
  OrvaUtil::setupSyncDir(platform::utf8ToWide(root));

  EXPECT_EQ(OrvaUtil::paramManager->getSyncDir(), root);
  EXPECT_EQ(OrvaUtil::getSyncDir(), root);
  EXPECT_EQ(OrvaUtil::getSyncDirW(), platform::utf8ToWide(root));
  struct Folder {
    std::string path;
    int icon;
  };
  // The root takes picture 1 and the three top folders pictures 2, 3 and 4, in that order.
  for (const Folder& f : {Folder{root, 1}, Folder{root + "/我的文件", 2}, Folder{root + "/我接收的共享", 3},
                          Folder{root + "/组文件", 4}}) {
    ASSERT_TRUE(std::filesystem::is_directory(f.path)) << f.path;
    // The icon lives in the file managers' folder metadata, not in a file of
    // the folder.
    EXPECT_FALSE(orvatest::exists(f.path + "/desktop.ini")) << f.path;
    const std::string picture = OrvaUtil::folderIconFile(f.icon);
    EXPECT_TRUE(orvatest::exists(picture)) << f.icon;
    if (!gioMetadataWorks()) continue;
    // The icon is stored as a file URI, so the expected value is built with the same QUrl
    // conversion rather than compared as a plain path.
    EXPECT_EQ(customIcon(f.path), QUrl::fromLocalFile(QString::fromStdString(picture)).toString().toStdString())
        << f.path;
  }

  // Without the create flag a missing folder is left alone.
  OrvaUtil::setFolderIcon(platform::utf8ToWide(base / "missing"), 2, false);
  EXPECT_FALSE(orvatest::exists(base / "missing"));

  // A stored root whose folder is gone keeps the cached one.
  ASSERT_TRUE(OrvaUtil::paramManager->setSyncDir(base / "gone"));
  // loadSyncDir reports false when the stored root no longer exists, and the root cached by
  // setupSyncDir above stays in place.
  EXPECT_FALSE(OrvaUtil::loadSyncDir());
  EXPECT_EQ(OrvaUtil::getSyncDir(), root);
}

// After a login, the sync root and its top folders that show no icon get
// theirs; an icon the user gave a folder stays, and no folder is made.
TEST_F(RealLibraries, MissingFolderIconsAreSetAndOthersStay) {
  initWidgetKit();  // the program's pictures
  orvatest::TempDir base("icons");
  const std::string root = base / "Sync";
  // The root and two of its three top folders are made; the third stays missing to show that no
  // folder is created.
  for (const char* below : {"", "/我的文件", "/组文件"}) std::filesystem::create_directories(root + below);
  const std::string own = base / "own.png";
  orvatest::writeFile(own, "picture");
  const bool metadata = gioMetadataWorks();
  // The user's own icon can only be set where a metadata store exists.
  if (metadata) ASSERT_TRUE(platform::setFolderIcon(root + "/组文件", own));

  OrvaUtil::setMissingFolderIcons(platform::utf8ToWide(root));
  EXPECT_FALSE(orvatest::exists(root + "/我接收的共享"));
  if (!metadata) GTEST_SKIP() << "no folder metadata store on this desktop";
  auto uri = [](const std::string& file) {
    return QUrl::fromLocalFile(QString::fromStdString(file)).toString().toStdString();
  };
  EXPECT_EQ(customIcon(root), uri(OrvaUtil::folderIconFile(1)));
  EXPECT_EQ(customIcon(root + "/我的文件"), uri(OrvaUtil::folderIconFile(2)));
  // A folder that already shows an icon keeps it, and platform::folderIcon reads back the same URI
  // as gio.
  EXPECT_EQ(customIcon(root + "/组文件"), uri(own));
  EXPECT_EQ(platform::folderIcon(root + "/组文件"), uri(own));
  EXPECT_EQ(platform::folderIcon(base / "none"), "");
}

TEST_F(RealLibraries, CleanTempDirRemovesOnlyDownloadWorkFiles) {
  orvatest::TempDir cache("cache");
  OrvaUtil::paramManager->setTempDir(cache.path());
  for (const char* f : {"x/a_DL_tmp", "x/y/b.DLBLO", "c.dlblo", "x/keep.txt", "b.DLBLO.old"})
    orvatest::writeFile(cache / f, "w");
  std::filesystem::create_directories(cache / "empty");
  // Only the two work-file names count, matched with case and as a suffix: a_DL_tmp and b.DLBLO
  // go, c.dlblo and b.DLBLO.old stay, and directories, even the emptied x/y, stay too.
  OrvaUtil::cleanTempDir();
  EXPECT_FALSE(orvatest::exists(cache / "x/a_DL_tmp"));
  EXPECT_FALSE(orvatest::exists(cache / "x/y/b.DLBLO"));
  for (const char* kept : {"c.dlblo", "x/keep.txt", "b.DLBLO.old", "x/y", "empty"})
    EXPECT_TRUE(orvatest::exists(cache / kept)) << kept;
}

// --- without libraries ---------------------------------------------------------

// A parameter store that answers the server settings as a test sets them.
class ServerParams : public FakeParamManager {
 public:
  std::string ip, port, https;
  std::string getServerIp() override { return ip; }
  std::string getServerPort() override { return port; }
  std::string getParamString(ParamId id) override { return id == PARAM_HTTPS ? https : std::string(); }
};

TEST(ServerUrl, HttpsOnlyForExactlyOne) {
  ServerParams params;
  // The global points at this stack object only inside the test and is reset to nullptr before it
  // ends.
  OrvaUtil::paramManager = &params;
  params.ip = "10.0.0.7";
  params.port = "8080";
  // Only the exact text "1" turns on https: "true", an empty string and " 1" with a leading blank
  // all give http.
  for (const auto& [https, url] : std::vector<std::pair<std::string, std::string>>{
           {"1", "https://10.0.0.7:8080"}, {"0", "http://10.0.0.7:8080"}, {"true", "http://10.0.0.7:8080"},
           {"", "http://10.0.0.7:8080"}, {" 1", "http://10.0.0.7:8080"}}) {
    params.https = https;
    EXPECT_TRUE(OrvaUtil::buildServerUrl());
    EXPECT_EQ(OrvaUtil::getServerUrl(), url) << "https \"" << https << "\"";
  }
  // No address or no port: false, the cached URL stays.
  params.https = "1";
  // A missing address or port makes buildServerUrl fail, and the URL from the last successful
  // build, the " 1" case, stays.
  params.ip.clear();
  EXPECT_FALSE(OrvaUtil::buildServerUrl());
  params.ip = "10.0.0.7";
  params.port.clear();
  EXPECT_FALSE(OrvaUtil::buildServerUrl());
  EXPECT_EQ(OrvaUtil::getServerUrl(), "http://10.0.0.7:8080");
  OrvaUtil::paramManager = nullptr;
  // Without a network object the queries give 0.
  EXPECT_EQ(OrvaUtil::getSpaceLimit(), 0);
  EXPECT_EQ(OrvaUtil::getUsedSpace(), 0);
}

TEST(FormatSize, RoundsToTwoDecimalsWithoutTrailingZeros) {
  // Units step by 1024 and stop at GB: 1029 is 1.0049KB and rounds to 1KB, 1034 is 1.0098KB and
  // gives 1.01KB, 1048575 rounds up to 1024KB without moving to MB, and 5 << 40 stays 5120GB.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "0B"},           {1023, "1023B"},        {1024, "1KB"},          {1536, "1.5KB"},
      {1048575, "1024KB"}, {1048576, "1MB"},       {1234567890, "1.15GB"}, {5LL << 40, "5120GB"},
      {-5, "-5B"},         {1024 + 5, "1KB"},      {1024 + 10, "1.01KB"},  {1073741824LL * 3 / 2, "1.5GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(OrvaUtil::formatSize(bytes), text) << bytes;
}

// --- the folder among the desktop's places ---------------------------------------

class ComputerFolder : public ::testing::Test {
 protected:
  // The places file starts with one bookmark of other software, kept in before_ so each test can
  // check that only the product's line changes.
  void SetUp() override {
    orvatest::writeFile(platform::placesFile(), "file:///home/ann/Music Music\n");
    before_ = orvatest::readFile(platform::placesFile());
    OrvaUtil::setSyncDirW(platform::utf8ToWide(root_.path()));
  }
  void TearDown() override { OrvaUtil::unregisterComputerFolder(); }

  orvatest::TempDir root_{"云 root"};
  std::string before_;
};

TEST_F(ComputerFolder, RegisterThenUnregisterLeavesNoKeyAndTheBookmarksAsBefore) {
  // Registering writes the class key with the root as its Target and the ShellFolder attributes,
  // plus the entry under My Computer in HKLM.
  OrvaUtil::registerComputerFolder("云盘", "进入云盘", "澜汐云盘");
  reg::Key bag;
  ASSERT_EQ(reg::Key::open(reg::Root::ClassesRoot, kClassKey + L"\\Instance\\InitPropertyBag", reg::Access::Read,
                           reg::View::Default, bag),
            reg::kOk);
  std::wstring target;
  bag.getString(L"Target", target);
  EXPECT_EQ(target, platform::utf8ToWide(root_.path()));
  reg::Key shellFolder;
  ASSERT_EQ(reg::Key::open(reg::Root::ClassesRoot, kClassKey + L"\\ShellFolder", reg::Access::Read,
                           reg::View::Default, shellFolder),
            reg::kOk);
  uint32_t attributes = 0;
  shellFolder.getDword(L"Attributes", attributes);
  EXPECT_EQ(attributes, 0xF8801148u);
  EXPECT_TRUE(reg::Key::exists(reg::Root::LocalMachine, kNameSpaceEntry));

  const std::string line = platform::placeLine(root_.path(), "云盘");
  // The first blank of the line must be the one before the label, so any blank in the folder's
  // path has been encoded.
  EXPECT_EQ(line.find(' '), line.find(" 云盘")) << "the folder's blank is encoded: " << line;
  EXPECT_EQ(orvatest::readFile(platform::placesFile()), before_ + line + "\n");
  // Registering again (a login after a login) keeps one line.
  OrvaUtil::registerComputerFolder("云盘", "进入云盘", "澜汐云盘");
  EXPECT_EQ(orvatest::readFile(platform::placesFile()), before_ + line + "\n");

  OrvaUtil::unregisterComputerFolder();
  EXPECT_FALSE(reg::Key::exists(reg::Root::ClassesRoot, kClassKey));
  EXPECT_FALSE(reg::Key::exists(reg::Root::LocalMachine, kNameSpaceEntry));
  EXPECT_EQ(orvatest::readFile(platform::placesFile()), before_);
  // Nothing registered (every logout without the folder): unregistering
  // again changes nothing and prints nothing.
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  OrvaUtil::unregisterComputerFolder();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(orvatest::readFile(platform::placesFile()), before_);
}

TEST_F(ComputerFolder, ANewRootReplacesTheOldBookmark) {
  OrvaUtil::registerComputerFolder("云盘", "进入云盘", "澜汐云盘");
  orvatest::TempDir other("other");
  OrvaUtil::setSyncDirW(platform::utf8ToWide(other.path()));
  OrvaUtil::registerComputerFolder("Orvanta", "Enter Orvanta", "Orvanta");
  EXPECT_EQ(orvatest::readFile(platform::placesFile()), before_ + platform::placeLine(other.path(), "Orvanta") + "\n");
}

TEST_F(ComputerFolder, DeniedRegistryWritesAreSkippedSilently) {
  // While this variable is set registry writes are denied; registering then leaves neither keys
  // nor a bookmark, and the places file stays as it was.
  orvatest::ScopedEnv denied("ORVA_REGISTRY_DENY_WRITE", "1");
  OrvaUtil::registerComputerFolder("云盘", "进入云盘", "澜汐云盘");
  EXPECT_FALSE(reg::Key::exists(reg::Root::ClassesRoot, kClassKey));
  EXPECT_FALSE(reg::Key::exists(reg::Root::LocalMachine, kNameSpaceEntry));
  EXPECT_EQ(orvatest::readFile(platform::placesFile()), before_);
}

// --- power ----------------------------------------------------------------------

TEST(Power, OperationAndForceGiveTheSessionManagersCommand) {
  orvatest::TempDir work("power");
  const std::string recorder = work / "recorder.sh";
  const std::string out = work / "argv";
  // The recorder writes each argument on its own line to the argv file and exits with REC_EXIT, 0
  // when unset.
  orvatest::writeFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + out + "\"\nexit \"${REC_EXIT:-0}\"\n");
  std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
  orvatest::ScopedEnv power("ORVA_POWER_COMMAND", recorder);
  orvatest::ScopedEnv session("XDG_SESSION_ID", "c7");

  struct Case {
    int (*call)(bool);
    bool force;
    std::string argv;
  };
  const std::vector<Case> cases = {
      {OrvaUtil::shutdownSystem, false, "systemctl\npoweroff\n--check-inhibitors=yes\n"},
      {OrvaUtil::shutdownSystem, true, "systemctl\npoweroff\n"},
      {OrvaUtil::rebootSystem, false, "systemctl\nreboot\n--check-inhibitors=yes\n"},
      {OrvaUtil::rebootSystem, true, "systemctl\nreboot\n"},
      {OrvaUtil::logoffSystem, false, "loginctl\nterminate-session\nc7\n"},
      {OrvaUtil::logoffSystem, true, "loginctl\nterminate-session\nc7\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(out);
    // Success is 1; without force, power-off and reboot add --check-inhibitors=yes, with force
    // they drop it, and logging off is the same either way.
    EXPECT_EQ(c.call(c.force), 1);
    EXPECT_EQ(orvatest::readFile(out), c.argv);
    EXPECT_EQ(c.argv.find("--force"), std::string::npos);
    EXPECT_EQ(c.argv.find("-i\n"), std::string::npos);
  }
  // A refused request is reported as such.
  orvatest::ScopedEnv refuses("REC_EXIT", "1");
  // With the recorder exiting 1 the request returns 0, while enableShutdownPrivilege still reports
  // true.
  EXPECT_EQ(OrvaUtil::shutdownSystem(true), 0);
  EXPECT_TRUE(OrvaUtil::enableShutdownPrivilege());
}

}  // namespace
