// The settings library as its callers see it: libOV_SysConfig.so loaded by
// name, driven only through IParamManager, with its files checked on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "include/i_param_manager.h"
#include "platform/dynamic_library.h"
#include "support/test_env.h"

namespace {

using Ini = std::map<std::string, std::map<std::string, std::string>>;

// Reads an INI file as written by the store ("key = value" under "[section]").
Ini readIni(const std::string& path) {
  // Splits each line at the first " = " and skips lines without one, such as blank lines; keys
  // that appear before any section header go under an unnamed section.
  Ini ini;
  std::istringstream in(orvatest::readFile(path));
  std::string line, section;
  while (std::getline(in, line)) {
    // Stripping a trailing CR lets files with CR LF line ends parse the same way.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const auto eq = line.find(" = ");
    if (eq != std::string::npos) ini[section][line.substr(0, eq)] = line.substr(eq + 3);
  }
  return ini;
}

// Writes the sections and keys in the sorted order of std::map and replaces the whole file, so
// after a hand edit the store sees that order rather than its own.
void writeIni(const std::string& path, const Ini& ini) {
  std::string text;
  for (const auto& s : ini) {
    text += "[" + s.first + "]\n";
    for (const auto& kv : s.second) text += kv.first + " = " + kv.second + "\n";
  }
  orvatest::writeFile(path, text);
}

// Returns 0 when stat fails, so a missing file fails a mode check instead of ending the test.
unsigned modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Odd lengths are refused because every byte is two digits, and lower-case digits are refused as
// well.
bool isUpperHex(const std::string& s) {
  if (s.empty() || s.size() % 2) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// A secret as it is stored now: "ov2." and upper-case hex (nonce, cipher
// text, tag).
bool isSealed(const std::string& s) { return s.compare(0, 4, "ov2.") == 0 && isUpperHex(s.substr(4)); }

// The stored keys of the parameter ids.
const char* const kKeys[] = {"", "MAX_TRANS_COUNT", "MAX_TRANS_BLOCK_NUM", "MAX_TRANS_RETRY_NUM",
                             "LIMIT_SPEED", "MAX_UPLOAD_SPEED", "MAX_DOWNLOAD_SPEED", "HTTPS",
                             "PROXY_TYPE", "PROXY", "PROXYUSERPWD", "PROXYAUTH", "POWERON_AUTOSTART",
                             "DRIVE_MAP", "IF_SMALL_BLOCK_SIZE", "IF_BIG_BLOCK_SIZE"};

const char* const kServerFolder = "31302E302E302E355F3830";  // HEX("10.0.0.5_80")

// Loads the library once per suite; each test then gets a fresh config home in a temporary folder,
// through the home_ and config_ members that are built before SetUp, and a store newly made by
// create_.
class ParamStoreTest : public ::testing::Test {
 protected:
  // ORVA_PROGRAM_DIR is set, overwriting any earlier value, before the library is loaded.
  static void SetUpTestSuite() {
    ::setenv("ORVA_PROGRAM_DIR", orvatest::binDir().c_str(), 1);
    lib_ = new platform::DynamicLibrary();
    ASSERT_TRUE(lib_->open("OV_SysConfig.dll")) << lib_->lastError();
    create_ = lib_->function<CreateIParamManagerFn>("createIParamManager");
    release_ = lib_->function<ReleaseIParamManagerFn>("releaseIParamManager");
    ASSERT_NE(nullptr, create_);
    ASSERT_NE(nullptr, release_);
  }
  static void TearDownTestSuite() {
    delete lib_;
    lib_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(nullptr, create_);
    // Releasing first drops any store left over from an earlier test, so the store made next reads
    // only this test's folder.
    release_();
    pm_ = create_();
    ASSERT_NE(nullptr, pm_);
  }
  void TearDown() override {
    if (release_) release_();
  }

  // Releases the store and makes a new one, which reads everything from disk.
  void reopen() {
    // The store is a single per-process object (see the first test), so the old one must be
    // released before create_ can return a new one.
    release_();
    pm_ = create_();
    ASSERT_NE(nullptr, pm_);
  }

  // Every path the tests check is built here from the temporary home, so the store must derive its
  // folders from XDG_CONFIG_HOME.
  std::string orvaDir() const { return home_.path() + "/halvern/orvanta/orva"; }
  std::string serverDir() const { return orvaDir() + "/" + kServerFolder; }
  std::string globalFile() const { return orvaDir() + "/orva.conf"; }

  // Most tests need a user, and a user id is accepted only after a server address has been set.
  void loginAs42() {
    ASSERT_TRUE(pm_->setServerIpPort("10.0.0.5", "80"));
    ASSERT_TRUE(pm_->setUserId(42));
  }

  static platform::DynamicLibrary* lib_;
  static CreateIParamManagerFn create_;
  static ReleaseIParamManagerFn release_;

  orvatest::TempDir home_{"cfg"};
  orvatest::ScopedEnv config_{"XDG_CONFIG_HOME", home_.path()};
  IParamManager* pm_ = nullptr;
};

platform::DynamicLibrary* ParamStoreTest::lib_ = nullptr;
CreateIParamManagerFn ParamStoreTest::create_ = nullptr;
ReleaseIParamManagerFn ParamStoreTest::release_ = nullptr;

TEST_F(ParamStoreTest, ServerAddressGivesItsOwnFolderAndFiles) {
  EXPECT_EQ(pm_, create_()) << "one store per process";
  ASSERT_TRUE(pm_->setServerIpPort("10.0.0.5", "80"));

  EXPECT_EQ(serverDir(), pm_->getServerDir());
  EXPECT_EQ(serverDir() + "/orva.ini", pm_->getServerIniPath());
  std::wstring wide;
  pm_->getServerDirW(wide);
  // The out-parameter form and the returning form of the wide server folder must agree.
  EXPECT_EQ(std::wstring(wide.begin(), wide.end()), pm_->getServerDirW());

  // The global file keeps the current server address, while the server's own file gets the two
  // size defaults.
  const Ini global = readIni(globalFile());
  EXPECT_EQ("10.0.0.5", global.at("SYS_PARAMS").at("SERVER_IP"));
  EXPECT_EQ("80", global.at("SYS_PARAMS").at("SERVER_PORT"));
  const Ini server = readIni(serverDir() + "/orva.ini");
  EXPECT_EQ("2048", server.at("SYS_PARAMS").at("MAX_SCAN_FILE_SIZE"));
  EXPECT_EQ("2048", server.at("SYS_PARAMS").at("BIG_COMP_FILE_SIZE"));
  // Both files hold secrets (proxy credentials, passwords).
  EXPECT_EQ(0600u, modeOf(globalFile()));
  EXPECT_EQ(0600u, modeOf(serverDir() + "/orva.ini"));

  // Without a user id only the global and per-server settings work.
  EXPECT_EQ("", pm_->getUserIniPath());
  // Everything kept in the user file fails without a user: free user values, the LIBCURL ids and
  // the sync folder. HTTPS lives in the global file and the language in the server file, so both
  // still succeed.
  EXPECT_FALSE(pm_->setUserValue("SYNC_PARAMS", "x", "1"));
  EXPECT_FALSE(pm_->setParamInt(PARAM_MAX_TRANS_COUNT, 3));
  EXPECT_FALSE(pm_->setSyncDir("/home/ann/Orvanta"));
  EXPECT_TRUE(pm_->setParamInt(PARAM_HTTPS, 1));
  EXPECT_TRUE(pm_->setLanguage("EN"));

  // Another port is another server.
  ASSERT_TRUE(pm_->setServerIpPort("10.0.0.5", "8080"));
  // A different port gives a different server folder with its own file.
  EXPECT_NE(serverDir(), pm_->getServerDir());
  EXPECT_TRUE(orvatest::exists(pm_->getServerIniPath()));
  // The new server's file holds no language yet, so the "EN" written for port 80 does not carry
  // over.
  EXPECT_EQ("ZH", pm_->getLanguage());
}

TEST_F(ParamStoreTest, NewUserFileGetsDefaultsAndDatabasePath) {
  loginAs42();
  const std::string userDir = serverDir() + "/42";
  EXPECT_EQ(userDir + "/42.ini", pm_->getUserIniPath());
  std::string dir;
  pm_->getUserDir(dir);
  EXPECT_EQ(userDir, dir);
  EXPECT_EQ(42, pm_->getUserId());

  const Ini user = readIni(userDir + "/42.ini");
  // These are the values a newly made user file receives under LIBCURL_PARAMS, together with the
  // two scan intervals under SCAN_PARAMS.
  const std::map<std::string, std::string> expected = {
      {"MAX_TRANS_COUNT", "5"},        {"MAX_TRANS_BLOCK_NUM", "5"},     {"MAX_TRANS_RETRY_NUM", "10"},
      {"LIMIT_SPEED", "1"},            {"MAX_UPLOAD_SPEED", "102400"},   {"MAX_DOWNLOAD_SPEED", "102400"},
      {"DRIVE_MAP", "1"},              {"IF_SMALL_BLOCK_SIZE", "1048576"}, {"IF_BIG_BLOCK_SIZE", "2147483648"},
  };
  EXPECT_EQ(expected, user.at("LIBCURL_PARAMS"));
  EXPECT_EQ("5000", user.at("SCAN_PARAMS").at("P_SCAN_INTERVAL"));
  EXPECT_EQ("30000", user.at("SCAN_PARAMS").at("S_SCAN_INTERVAL"));

  const Ini global = readIni(globalFile());
  // Setting the user records that user's database path in the global file's last_user section.
  EXPECT_EQ(userDir + "/42.db", global.at("last_user").at("db_path"));
  EXPECT_EQ("1", global.at("SYS_PARAMS").at("POWERON_AUTOSTART"));
  std::string db;
  EXPECT_TRUE(pm_->getLastDbPath(db));
  EXPECT_EQ(userDir + "/42.db", db);
  std::wstring dbw;
  EXPECT_TRUE(pm_->getLastDbPathW(dbw));
  // This comparison widens each byte of the path, so it holds only while the temporary path is
  // plain ASCII.
  EXPECT_EQ(std::wstring(db.begin(), db.end()), dbw);

  // An existing file is loaded, not filled again.
  ASSERT_TRUE(pm_->setParamInt(PARAM_MAX_TRANS_COUNT, 9));
  ASSERT_TRUE(pm_->setSyncDir("/home/ann/Orvanta"));
  // Setting the same user again loads the existing file, and the 9 written before it is kept.
  ASSERT_TRUE(pm_->setUserId(42));
  EXPECT_EQ(9, pm_->getParamInt(PARAM_MAX_TRANS_COUNT));

  // A new store reads every setting back from disk.
  pm_->setLastSyncTime("2013-03-5  09:03:07");
  ASSERT_TRUE(pm_->setAutoSync(false));
  reopen();
  // After a reopen the server address comes back from the global file, but no user is active until
  // setUserId is called again.
  EXPECT_EQ("10.0.0.5", pm_->getServerIp());
  EXPECT_EQ("", pm_->getUserIniPath());
  ASSERT_TRUE(pm_->setUserId(42));
  EXPECT_EQ("/home/ann/Orvanta", pm_->getSyncDir());
  EXPECT_EQ(9, pm_->getParamInt(PARAM_MAX_TRANS_COUNT));
  EXPECT_FALSE(pm_->getAutoSync());
  std::string t;
  pm_->getLastSyncTime(t);
  EXPECT_EQ("2013-03-5  09:03:07", t);
}

TEST_F(ParamStoreTest, WriteRulesStoreTheDefinedValues) {
  loginAs42();
  // Each case gives the value written, the text found in the file afterwards, and what the text
  // and number getters return. The write rules clamp some values (count 0 becomes 1, 25 becomes
  // 20) and replace others with the default (block count 0 becomes 5, HTTPS 2 becomes 0, proxy
  // type 7 becomes -1). Some values are stored as given yet read as the default, such as download
  // speed -7 reading as 102400.
  struct Case {
    ParamId id;
    int64_t value;
    const char* stored;
    const char* text;
    int64_t number;
  } cases[] = {
      {PARAM_MAX_TRANS_COUNT, 0, "1", "1", 1},
      {PARAM_MAX_TRANS_COUNT, 25, "20", "20", 20},
      {PARAM_MAX_TRANS_BLOCK_NUM, 0, "5", "5", 5},
      {PARAM_MAX_TRANS_BLOCK_NUM, 21, "20", "20", 20},
      {PARAM_MAX_TRANS_RETRY_NUM, 0, "10", "10", 10},
      {PARAM_MAX_TRANS_RETRY_NUM, 4, "4", "4", 4},
      {PARAM_LIMIT_SPEED, 2, "1", "1", 1},
      {PARAM_LIMIT_SPEED, 0, "0", "0", 0},
      {PARAM_MAX_UPLOAD_SPEED, -1, "-1879048193", "102400", 102400},
      {PARAM_MAX_UPLOAD_SPEED, 3, "102400", "102400", 102400},
      {PARAM_MAX_DOWNLOAD_SPEED, -7, "-7", "102400", 102400},
      {PARAM_MAX_DOWNLOAD_SPEED, 5, "5", "5", 5},
      {PARAM_HTTPS, 2, "0", "0", 0},
      {PARAM_HTTPS, 1, "1", "1", 1},
      {PARAM_PROXY_TYPE, 7, "-1", "-1", -1},
      {PARAM_PROXY_TYPE, 2, "2", "2", 2},
      {PARAM_PROXYAUTH, 15, "1", "1", 1},
      {PARAM_PROXYAUTH, -2, "0", "0", 0},
      {PARAM_POWERON_AUTOSTART, 5, "1", "1", 1},
      {PARAM_DRIVE_MAP, -1, "1", "1", 1},
      {PARAM_IF_SMALL_BLOCK_SIZE, -1, "1048576", "1048576", 1048576},
      {PARAM_IF_BIG_BLOCK_SIZE, 5000000000LL, "5000000000", "5000000000", 5000000000LL},
      {PARAM_IF_BIG_BLOCK_SIZE, -3, "2147483648", "2147483648", 2147483648LL},
  };
  for (const Case& c : cases) {
    // kKeys is indexed by the numeric id, so kKeys[c.id] is the key the store writes for that
    // parameter.
    SCOPED_TRACE(std::string(kKeys[c.id]) + " <- " + std::to_string(c.value));
    ASSERT_TRUE(pm_->setParamInt(c.id, c.value));
    // Ids 7 to 12, from HTTPS to POWERON_AUTOSTART, are kept in the global file's SYS_PARAMS; all
    // other ids are kept in the user file's LIBCURL_PARAMS.
    const bool global = c.id >= 7 && c.id <= 12;
    const Ini file = readIni(global ? globalFile() : pm_->getUserIniPath());
    EXPECT_EQ(c.stored, file.at(global ? "SYS_PARAMS" : "LIBCURL_PARAMS").at(kKeys[c.id]));
    // The returning form and the out-parameter form of the text getter must give the same text.
    EXPECT_EQ(c.text, pm_->getParamString(c.id));
    std::string out;
    pm_->getParamString(c.id, out);
    EXPECT_EQ(c.text, out);
    EXPECT_EQ(c.number, pm_->getParamInt(c.id));
  }

  // The C-style slot itself reads a 64-bit value for ids 14 and 15.
  EXPECT_TRUE(pm_->setParam(PARAM_IF_SMALL_BLOCK_SIZE, static_cast<int64_t>(8589934592LL)));
  // A value above 32 bits survives, so no narrower integer sits between the call and the file.
  EXPECT_EQ(8589934592LL, pm_->getParamInt(PARAM_IF_SMALL_BLOCK_SIZE));
  EXPECT_TRUE(pm_->setParam(PARAM_MAX_TRANS_COUNT, 7));
  EXPECT_EQ("7", pm_->getParamString(PARAM_MAX_TRANS_COUNT));

  // Unknown ids write and read nothing; the text ids have no number.
  EXPECT_FALSE(pm_->setParam(static_cast<ParamId>(16), 1));
  EXPECT_FALSE(pm_->setParam(static_cast<ParamId>(0), 1));
  EXPECT_EQ("", pm_->getParamString(static_cast<ParamId>(16)));
  EXPECT_EQ(-1, pm_->getParamInt(static_cast<ParamId>(16)));
  // PROXY and PROXYUSERPWD exist only as text: reading them as a number gives -1 and setting them
  // as a number fails, while HTTPS in turn refuses text.
  EXPECT_EQ(-1, pm_->getParamInt(PARAM_PROXY));
  EXPECT_EQ(-1, pm_->getParamInt(PARAM_PROXYUSERPWD));
  EXPECT_FALSE(pm_->setParamInt(PARAM_PROXY, 1));
  EXPECT_FALSE(pm_->setParamText(PARAM_HTTPS, "1"));
}

TEST_F(ParamStoreTest, ReadRulesOfHandWrittenValues) {
  loginAs42();
  // Values written straight into the files skip the write rules and show the read rules alone. The
  // text and number getters can differ here: a stored retry count of "0" reads as text "3" but as
  // number 0, and a stored proxy type of "7" reads as text "-1" but as number 0.
  struct Case {
    ParamId id;
    const char* stored;
    const char* text;
    int64_t number;
  } cases[] = {
      {PARAM_MAX_TRANS_RETRY_NUM, "0", "3", 0},
      {PARAM_MAX_TRANS_RETRY_NUM, "11", "3", 3},
      {PARAM_MAX_TRANS_COUNT, "-3", "5", 5},
      {PARAM_MAX_UPLOAD_SPEED, "4", "102400", 102400},
      {PARAM_IF_SMALL_BLOCK_SIZE, "-5", "1048576", 1048576},
      {PARAM_LIMIT_SPEED, "", "1", 1},
      {PARAM_MAX_TRANS_COUNT, "abc", "5", 5},
      {PARAM_PROXY_TYPE, "7", "-1", 0},
      {PARAM_PROXY_TYPE, "-2", "-1", 0},
      {PARAM_PROXYAUTH, "12", "0", 0},
      {PARAM_HTTPS, "1", "1", 1},
      {PARAM_POWERON_AUTOSTART, "0", "0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kKeys[c.id]) + " = '" + c.stored + "'");
    if (c.id >= 7 && c.id <= 12) {
      Ini global = readIni(globalFile());
      global["SYS_PARAMS"][kKeys[c.id]] = c.stored;
      writeIni(globalFile(), global);
      ASSERT_TRUE(pm_->setEdition("orva"));  // reads the global file again
    } else {
      // setUserValue writes the raw text into the user file without applying the parameter's write
      // rule.
      ASSERT_TRUE(pm_->setUserValue("LIBCURL_PARAMS", kKeys[c.id], c.stored));
    }
    EXPECT_EQ(c.text, pm_->getParamString(c.id));
    EXPECT_EQ(c.number, pm_->getParamInt(c.id));
  }
}

TEST_F(ParamStoreTest, ProxySettingsAndTheSystemProxy) {
  loginAs42();
  ASSERT_TRUE(pm_->setParamInt(PARAM_PROXY_TYPE, 0));
  EXPECT_TRUE(pm_->setParamText(PARAM_PROXY, "proxy.test:8080"));
  EXPECT_EQ("proxy.test:8080", pm_->getParamString(PARAM_PROXY));
  // A null text pointer is refused for both text parameters.
  EXPECT_FALSE(pm_->setParam(PARAM_PROXY, static_cast<const char*>(nullptr)));
  EXPECT_FALSE(pm_->setParam(PARAM_PROXYUSERPWD, static_cast<const char*>(nullptr)));

  struct Case {
    const char* given;
    const char* readBack;
  } creds[] = {{"bob", "bob:"}, {"bob:pa:ss", "bob:pa:ss"}, {"", ""}};
  // A user name without a colon gets one added, "bob" reading as "bob:". Credentials that are not
  // empty are stored sealed, so the user name itself never shows on disk, while empty credentials
  // are stored empty.
  for (const Case& c : creds) {
    ASSERT_TRUE(pm_->setParamText(PARAM_PROXYUSERPWD, c.given));
    EXPECT_EQ(c.readBack, pm_->getParamString(PARAM_PROXYUSERPWD));
    const std::string onDisk = readIni(globalFile()).at("SYS_PARAMS").at("PROXYUSERPWD");
    if (*c.readBack) {
      EXPECT_TRUE(isSealed(onDisk)) << onDisk;
      EXPECT_EQ(std::string::npos, onDisk.find("bob"));
    } else {
      EXPECT_EQ("", onDisk);
    }
  }
  // Credentials written in clear by an older version still read.
  {
    Ini global = readIni(globalFile());
    global["SYS_PARAMS"]["PROXYUSERPWD"] = "old:secret";
    writeIni(globalFile(), global);
    ASSERT_TRUE(pm_->setEdition("orva"));
    EXPECT_EQ("old:secret", pm_->getParamString(PARAM_PROXYUSERPWD));
  }

  // Type 3: the session's proxy wins over anything given or stored.
  ASSERT_TRUE(pm_->setParamText(PARAM_PROXYUSERPWD, "bob:pw"));
  ASSERT_TRUE(pm_->setParamInt(PARAM_PROXY_TYPE, 3));
  // With type 3 the stored credentials and proxy are hidden, and the proxy is taken from the
  // environment only.
  EXPECT_EQ("", pm_->getParamString(PARAM_PROXYUSERPWD));
  EXPECT_EQ("", pm_->getParamString(PARAM_PROXY));  // no proxy in the environment
  // With no proxy variable set, a type-3 proxy cannot be written at all.
  EXPECT_FALSE(pm_->setParamText(PARAM_PROXY, "given.test:1"));
  {
    orvatest::ScopedEnv proxy("http_proxy", "http://user:pw@sys.proxy.test:3128/");
    // The given value is ignored: what gets stored is http_proxy's host and port, with its scheme,
    // its user:password part and the trailing slash removed.
    EXPECT_TRUE(pm_->setParamText(PARAM_PROXY, "given.test:1"));
    EXPECT_EQ("sys.proxy.test:3128", readIni(globalFile()).at("SYS_PARAMS").at("PROXY"));
    EXPECT_EQ("sys.proxy.test:3128", pm_->getParamString(PARAM_PROXY));
    orvatest::ScopedEnv secure("https_proxy", "secure.proxy.test:8443");
    // When both are set, https_proxy takes precedence over http_proxy on read.
    EXPECT_EQ("secure.proxy.test:8443", pm_->getParamString(PARAM_PROXY));
    // The type still reads back as 3.
    EXPECT_EQ(0, pm_->getParamInt(PARAM_PROXY_TYPE) - 3);
  }
  // With type 3 new credentials are not kept.
  EXPECT_TRUE(pm_->setParamText(PARAM_PROXYUSERPWD, "carol:pw"));
  // Under type 3 the new credentials are accepted, but the stored field stays empty.
  EXPECT_EQ("", readIni(globalFile()).at("SYS_PARAMS").at("PROXYUSERPWD"));
}

TEST_F(ParamStoreTest, CredentialsRoundTripAndAreHexOnDisk) {
  ASSERT_TRUE(pm_->setServerIpPort("10.0.0.5", "80"));
  // A password with non-ASCII characters must round-trip unchanged through sealing and unsealing.
  ASSERT_TRUE(pm_->setUserPwdDomain("ann", "s3cret密码", "corp"));
  std::string out;
  pm_->getUserPassword("ann", out);
  EXPECT_EQ("s3cret密码", out);
  EXPECT_TRUE(pm_->getUserDomain("ann", out));
  EXPECT_EQ("corp", out);
  EXPECT_EQ("corp", pm_->queryUserDomain("ann"));

  const Ini server = readIni(serverDir() + "/orva.ini");
  // The server file keeps the password under "<user>_P", sealed, and the domain under "<user>_D"
  // as plain text.
  const std::string stored = server.at("LOGIN_PARAMS").at("ann_P");
  EXPECT_TRUE(isSealed(stored)) << stored;
  EXPECT_EQ(std::string::npos, orvatest::readFile(serverDir() + "/orva.ini").find("s3cret"));
  EXPECT_EQ("corp", server.at("LOGIN_PARAMS").at("ann_D"));

  // A new store deciphers what the old one wrote.
  reopen();
  pm_->getUserPassword("ann", out);
  EXPECT_EQ("s3cret密码", out);

  // An empty password clears the stored sealed value, while the domain is still updated.
  ASSERT_TRUE(pm_->setUserPwdDomain("ann", "", "corp2"));
  pm_->getUserPassword("ann", out);
  EXPECT_EQ("", out);
  EXPECT_EQ("", readIni(serverDir() + "/orva.ini").at("LOGIN_PARAMS").at("ann_P"));
  EXPECT_EQ("corp2", pm_->queryUserDomain("ann"));

  // An empty user name is refused for writing and reading, and an unknown user reads an empty
  // password.
  EXPECT_FALSE(pm_->setUserPwdDomain("", "x", "y"));
  EXPECT_FALSE(pm_->getUserDomain("", out));
  pm_->getUserPassword("nobody", out);
  EXPECT_EQ("", out);
}

TEST_F(ParamStoreTest, ServerAddressChecks) {
  struct Case {
    const char* ip;
    const char* port;
    bool accepted;
  } cases[] = {
      {"0.0.0.0", "80", false}, {"10.0.0.5", "80a", false}, {"10.0.0.5", "65536", false},
      {"files.example.test", "443", true}, {"10.0.0.5", "", true}, {"", "8080", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.accepted, pm_->setServerIpPort(c.ip, c.port)) << c.ip << ":" << c.port;
  }
  // The last accepted address is empty: no server folder, no user.
  EXPECT_EQ("", pm_->getServerIp());
  EXPECT_EQ("8080", pm_->getServerPort());
  EXPECT_EQ("", pm_->getServerDir());
  EXPECT_EQ("", pm_->getServerIniPath());
  // An empty address leaves no server folder, so no user can be set.
  EXPECT_FALSE(pm_->setUserId(42));

  EXPECT_TRUE(pm_->setServerPort("65536"));  // no range check here
  EXPECT_FALSE(pm_->setServerPort("12x"));
  EXPECT_FALSE(pm_->setServerIp("0.0.0.0"));
  EXPECT_TRUE(pm_->setServerIp("10.0.0.5"));
  EXPECT_EQ("10.0.0.5", pm_->getServerIp());
  EXPECT_EQ("", pm_->getServerIniPath()) << "the paths are not rebuilt";

  // Hand-written values that the checks refuse read as the defaults.
  Ini global = readIni(globalFile());
  global["SYS_PARAMS"]["SERVER_PORT"] = "80a";
  global["SYS_PARAMS"]["SERVER_IP"] = "0.0.0.0";
  writeIni(globalFile(), global);
  // Called only so the store reads the hand-edited global file again; the refused values then read
  // as the defaults "80" and empty.
  pm_->setEdition("orva");
  EXPECT_EQ("80", pm_->getServerPort());
  EXPECT_EQ("", pm_->getServerIp());
}

TEST_F(ParamStoreTest, NamedSettingsAndTheirChecks) {
  loginAs42();
  // Language: upper-cased on write, exact on read.
  EXPECT_TRUE(pm_->setLanguage("en"));
  EXPECT_EQ("EN", pm_->getLanguage());
  // An unsupported language is accepted by the setter but reads as "ZH".
  EXPECT_TRUE(pm_->setLanguage("fr"));
  EXPECT_EQ("ZH", pm_->getLanguage());
  // The read is exact, so a lower-case value written straight into the file also reads as "ZH".
  ASSERT_TRUE(pm_->setServerValue("SYS_PARAMS", "SYS_LANGUAGE", "en"));
  EXPECT_EQ("ZH", pm_->getLanguage());

  // Automatic login accepts only "0" and "1", and reads what is stored.
  EXPECT_EQ("0", pm_->getAutoLogin());
  EXPECT_FALSE(pm_->setAutoLogin("yes"));
  EXPECT_TRUE(pm_->setAutoLogin("1"));
  EXPECT_EQ("1", pm_->getAutoLogin());
  ASSERT_TRUE(pm_->setServerValue("SYS_PARAMS", "AUTO_LOGIN", "yes"));
  EXPECT_EQ("yes", pm_->getAutoLogin());

  EXPECT_TRUE(pm_->setLastUser("ann"));
  std::string out;
  pm_->getLastUser(out);
  EXPECT_EQ("ann", out);

  // Size thresholds.
  EXPECT_EQ(2048, pm_->getMaxScanFileSize());
  // The thresholds must be above 0 and at most 102400: 102401 is refused and 102400 is accepted.
  EXPECT_FALSE(pm_->setMaxScanFileSize(0));
  EXPECT_FALSE(pm_->setCompBigSize(102401));
  EXPECT_TRUE(pm_->setMaxScanFileSize(102400));
  EXPECT_EQ(102400, pm_->getMaxScanFileSize());
  // A stored value outside the range reads as the default 2048.
  ASSERT_TRUE(pm_->setServerValue("SYS_PARAMS", "BIG_COMP_FILE_SIZE", "-4"));
  EXPECT_EQ(2048, pm_->getCompBigSize());

  // Scan intervals: any stored value from 1 to an hour counts.
  EXPECT_EQ(5000, pm_->getScanInterval(0));
  EXPECT_EQ(30000, pm_->getScanInterval(1));
  // Only index 0, the P interval, and index 1, the S interval, exist; any other index gives -1.
  EXPECT_EQ(-1, pm_->getScanInterval(2));
  ASSERT_TRUE(pm_->setUserValue("SCAN_PARAMS", "P_SCAN_INTERVAL", "500"));
  EXPECT_EQ(500, pm_->getScanInterval(0));
  // One millisecond past an hour is out of range, so the default 30000 is read instead.
  ASSERT_TRUE(pm_->setUserValue("SCAN_PARAMS", "S_SCAN_INTERVAL", "3600001"));
  EXPECT_EQ(30000, pm_->getScanInterval(1));

  // Automatic sync.
  EXPECT_TRUE(pm_->getAutoSync());
  EXPECT_TRUE(pm_->setAutoSync(false));
  EXPECT_FALSE(pm_->getAutoSync());

  // The download cache: the user's own by default; a configured folder that
  // is a link or that others may write to is refused for the default.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  ASSERT_NE(nullptr, cache);
  const std::string ownCache = std::string(cache) + "/orvanta/orva.cache";
  // getTempDir returns 1 when it falls back to the user's own cache and 0 when it gives the
  // configured folder.
  EXPECT_EQ(1, pm_->getTempDir(out));
  EXPECT_EQ(ownCache, out);
  pm_->setTempDir("/var/cache/orva");
  EXPECT_EQ(0, pm_->getTempDir(out));
  EXPECT_EQ("/var/cache/orva", out);
  orvatest::TempDir places("cache");
  ASSERT_EQ(0, ::mkdir((places / "shared").c_str(), 0777));
  ::chmod((places / "shared").c_str(), 01777);
  ASSERT_EQ(0, ::mkdir((places / "mine").c_str(), 0700));
  ASSERT_EQ(0, ::symlink((places / "mine").c_str(), (places / "alias").c_str()));
  // A world-writable sticky folder and a symlink to a private folder are both set, and each read
  // falls back to the user's own cache.
  for (const std::string& refused : {places / "shared", places / "alias"}) {
    pm_->setTempDir(refused);
    EXPECT_EQ(1, pm_->getTempDir(out)) << refused;
    EXPECT_EQ(ownCache, out) << refused;
  }
  pm_->setTempDir(places / "mine");
  EXPECT_EQ(0, pm_->getTempDir(out));
  EXPECT_EQ(places / "mine", out);

  // Sync folder.
  EXPECT_TRUE(pm_->setSyncDir("/home/ann/云盘"));
  EXPECT_TRUE(pm_->getSyncDir(out));
  EXPECT_EQ("/home/ann/云盘", out);

  // Free keys.
  EXPECT_FALSE(pm_->getServerValue("mine", "k", "def", out));
  EXPECT_EQ("def", out);
  EXPECT_TRUE(pm_->setServerValue("mine", "k", "v"));
  EXPECT_TRUE(pm_->getServerValue("mine", "k", "def", out));
  EXPECT_EQ("v", out);
  EXPECT_TRUE(pm_->setUserValue("mine", "k", "u"));
  EXPECT_TRUE(pm_->getUserValue("mine", "k", "def", out));
  EXPECT_EQ("u", out);
  EXPECT_EQ("v", readIni(serverDir() + "/orva.ini").at("mine").at("k"));
  EXPECT_EQ("u", readIni(pm_->getUserIniPath()).at("mine").at("k"));

  // Both forms of reserved16 return false.
  EXPECT_FALSE(pm_->reserved16());
  EXPECT_FALSE(pm_->reserved16(0));
}

TEST_F(ParamStoreTest, ViewerEditionHasItsOwnFilesAndNoDatabasePath) {
  loginAs42();
  const std::string orvaDb = serverDir() + "/42/42.db";
  // The viewer has its own global file, with no server yet: no user either.
  EXPECT_FALSE(pm_->setEdition("OVVIEW"));
  const std::string viewDir = home_.path() + "/halvern/orvanta/ovview";
  EXPECT_EQ("", pm_->getServerIp());
  ASSERT_TRUE(pm_->setServerIpPort("10.0.0.5", "80"));
  EXPECT_TRUE(orvatest::exists(viewDir + "/orva_view.conf"));
  EXPECT_EQ(viewDir + "/" + kServerFolder + "/orva_view.ini", pm_->getServerIniPath());
  ASSERT_TRUE(pm_->setUserId(7));
  EXPECT_EQ(viewDir + "/" + kServerFolder + "/7/7_view.ini", pm_->getUserIniPath());
  // The viewer's global file gets no last_user section, so the database path is still read from
  // the main edition's file.
  EXPECT_EQ(0u, readIni(viewDir + "/orva_view.conf").count("last_user"));

  // The database path is always the main edition's, and the viewer stays active.
  std::string db;
  EXPECT_TRUE(pm_->getLastDbPath(db));
  EXPECT_EQ(orvaDb, db);
  EXPECT_TRUE(pm_->setLanguage("EN"));
  EXPECT_EQ("EN", readIni(viewDir + "/" + kServerFolder + "/orva_view.ini").at("SYS_PARAMS").at("SYS_LANGUAGE"));
}

TEST_F(ParamStoreTest, StoreIsSharedByThreads) {
  loginAs42();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Four threads each write their own key 25 times and set MAX_TRANS_COUNT between 1 and 20, so
  // any read outside that range or any key not at its last value "24" points to a torn or lost
  // write.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t, &failures] {
      for (int i = 0; i < 25; ++i) {
        const std::string key = "k" + std::to_string(t);
        if (!pm_->setUserValue("threads", key, std::to_string(i))) ++failures;
        if (!pm_->setParamInt(PARAM_MAX_TRANS_COUNT, 1 + (i % 20))) ++failures;
        std::string out;
        pm_->getUserValue("threads", key, "", out);
        if (out != std::to_string(i)) ++failures;
        const int64_t n = pm_->getParamInt(PARAM_MAX_TRANS_COUNT);
        if (n < 1 || n > 20) ++failures;
        pm_->getServerDir();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
  const Ini user = readIni(pm_->getUserIniPath());
  for (int t = 0; t < 4; ++t) EXPECT_EQ("24", user.at("threads").at("k" + std::to_string(t)));
}

}  // namespace

namespace {

// A settings file that exists but cannot be read (here: another user's file)
// is never replaced by one holding only defaults or the newest value: that
// would lose the stored passwords and the sync folder.
TEST_F(ParamStoreTest, UnreadableFilesAreNeverOverwritten) {
  // The child process must switch to uid 65534, which only root can do.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the store as another user";
  loginAs42();
  ASSERT_TRUE(pm_->setUserPwdDomain("ann", "secret", "corp"));
  ASSERT_TRUE(pm_->setSyncDir(home_.path() + "/sync"));
  const std::string serverFile = serverDir() + "/orva.ini";
  const std::string userFile = pm_->getUserIniPath();
  // The parent's store is released before the files are captured, so it cannot write to them while
  // the child runs.
  release_();
  const std::string serverBefore = orvatest::readFile(serverFile);
  const std::string userBefore = orvatest::readFile(userFile);
  ASSERT_NE(serverBefore.find("ann_P"), std::string::npos);

  // Folders open to everybody; the global file readable, the other two not.
  const std::string root = orvatest::processRoot();
  ::chmod(root.c_str(), 0711);
  // The child may traverse and write the folders, and may read the global file, but cannot read
  // the server or user file, which root owns with mode 0600.
  for (const std::string& d : {orvaDir(), serverDir(), serverDir() + "/42"}) ::chmod(d.c_str(), 0777);
  ::chmod(globalFile().c_str(), 0644);
  ::chmod(serverFile.c_str(), 0600);
  ::chmod(userFile.c_str(), 0600);

  // The child makes its own store and tries writes to the user file, the server file and the user
  // file again; exit codes 3 and 4 show which setup step failed.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    IParamManager* pm = create_();
    if (!pm) ::_exit(4);
    pm->setUserId(42);
    pm->setLanguage("EN");
    pm->setAutoSync(false);
    ::_exit(0);
  }
  // The root folder's mode is put back before the asserts, because a failing ASSERT returns early
  // and would otherwise skip that step.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(root.c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Both files must be byte for byte what they were before, holding the sealed password and the
  // sync folder.
  EXPECT_EQ(orvatest::readFile(serverFile), serverBefore);
  EXPECT_EQ(orvatest::readFile(userFile), userBefore);
}

}  // namespace
