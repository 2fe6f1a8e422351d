// orva-demo-profile [--data DIR] [--port N]: writes the client's settings for
// the demo, as the settings window and a remembered login would: the demo
// server's address, the last user "demo" with its remembered password and
// domain, and the sync folder ~/Orvanta-demo with its three top folders. The
// settings go through OV_SysConfig into the folders the environment names
// ("./orva.sh run" points XDG_CONFIG_HOME below the demo data, so a real
// set-up stays untouched). Seeds the demo account when the data folder is new.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "include/i_param_manager.h"
#include "platform/dynamic_library.h"
#include "testserver/demo_seed.h"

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
  if (release) release();
  if (!ok) {
    std::fprintf(stderr, "orva-demo-profile: the settings could not all be stored\n");
    return 1;
  }
  std::printf("Client profile written: server 127.0.0.1:%d, user \"%s\", sync folder %s\n", opt.port,
              testserver::kDemoUser, syncDir.c_str());
  return 0;
}
