// orva-demo-profile [--data DIR] [--port N]: writes the client's settings for
// the demo, as the settings window and a remembered login would: the demo
// server's address, the last user "demo" with its remembered password and
// domain, and the sync folder ~/Orvanta-demo with its three top folders. The
// user's database (OV_LocalStore) gets the selection the sync folder dialog
// keeps by default, the three top folders whole, since the client skips that
// dialog for a sync folder set before. The settings go through OV_SysConfig
// into the folders the environment names
// ("./orva.sh run" points XDG_CONFIG_HOME below the demo data, so a real
// set-up stays untouched). Seeds the demo account when the data folder is new.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "include/i_local_store.h"
#include "include/i_param_manager.h"
#include "platform/dynamic_library.h"
#include "platform/text.h"
#include "shared/default_selection.h"
#include "testserver/demo_seed.h"

namespace {

// The selection rows in "<user id>.db" beside the user's settings file, as
// the client opens it after a login.
bool storeSelection(const std::string& syncDir, const std::wstring& dbFile) {
  platform::DynamicLibrary storeLib;
  if (!storeLib.open("OV_LocalStore.dll")) {
    std::fprintf(stderr, "orva-demo-profile: %s\n", storeLib.lastError().c_str());
    return false;
  }
  auto create = storeLib.function<CreateDbManagerFn>("create_db_manager");
  auto destroy = storeLib.function<DeleteDbManagerFn>("delete_db_manager");
  ILocalStore* store = create ? create() : nullptr;
  if (!store || dbFile.empty()) {
    std::fprintf(stderr, "orva-demo-profile: no local store for the user's database\n");
    if (store && destroy) destroy();
    return false;
  }
  store->setSyncPath(platform::utf8ToWide(syncDir));
  int err = 0;
  bool ok = store->openDatabase(dbFile, &err);
  ok = ok && default_selection::storeWhenNone(*store);
  store->closeDatabase(dbFile, &err);
  if (destroy) destroy();
  if (!ok) std::fprintf(stderr, "orva-demo-profile: the sync selection could not be stored (%d)\n", err);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  testserver::TestServerOptions opt;
  opt.port = 8088;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) opt.dataDir = argv[++i];
    else if (a == "--port" && i + 1 < argc) opt.port = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: orva-demo-profile [--data DIR] [--port N]\n");
      return 2;
    }
  }
  const char* home = std::getenv("HOME");
  if (opt.dataDir.empty() || !home || !*home) {
    std::fprintf(stderr, "orva-demo-profile: needs --data and HOME\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(opt.dataDir, ec);
  int64_t demo = 0;
  {
    testserver::TestServer server(opt);  // opens the data folder; serves nothing
    demo = testserver::seedDemo(server);
  }

  platform::DynamicLibrary settings;
  if (!settings.open("OV_SysConfig.dll")) {
    std::fprintf(stderr, "orva-demo-profile: %s\n", settings.lastError().c_str());
    return 1;
  }
  auto create = settings.function<CreateIParamManagerFn>("createIParamManager");
  auto release = settings.function<ReleaseIParamManagerFn>("releaseIParamManager");
  IParamManager* params = create ? create() : nullptr;
  if (!params) {
    std::fprintf(stderr, "orva-demo-profile: no parameter store\n");
    return 1;
  }
  const std::string syncDir = std::string(home) + "/Orvanta-demo";
  for (const char* top : {"", "/我的文件", "/我接收的共享", "/组文件"})
    std::filesystem::create_directories(syncDir + top, ec);
  bool ok = params->setServerIpPort("127.0.0.1", std::to_string(opt.port));
  ok = params->setLastUser(testserver::kDemoUser) && ok;
  ok = params->setUserPwdDomain(testserver::kDemoUser, testserver::kDemoPassword, testserver::kDemoDomain) && ok;
  ok = params->setUserId(demo) && ok;
  ok = params->setSyncDir(syncDir) && ok;
  std::wstring ini = params->getUserIniPathW();
  const std::wstring dbFile = ini.size() > 3 ? ini.substr(0, ini.size() - 3) + L"db" : std::wstring();
  params->freeWString(ini);
  if (release) release();
  if (!ok) {
    std::fprintf(stderr, "orva-demo-profile: the settings could not all be stored\n");
    return 1;
  }
  if (!storeSelection(syncDir, dbFile)) return 1;
  std::printf("Client profile written: server 127.0.0.1:%d, user \"%s\", sync folder %s\n", opt.port,
              testserver::kDemoUser, syncDir.c_str());
  return 0;
}
