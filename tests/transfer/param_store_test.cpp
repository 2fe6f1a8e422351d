// The request options as they come from the real parameter store of
// libOV_SysConfig.so, bound the way the library binds it.
#include <gtest/gtest.h>

#include <chrono>

#include "raw_http_peer.h"
#include "transfer/curl_http_client.h"
#include "transfer/net_util.h"
#include "transfer/setting.h"
#include "transfer/transfer_globals.h"

namespace {

// A fixture binds the parameter store from libOV_SysConfig.so, points it at a local server and
// user 42, and puts the proxy, speed and https settings back after each test. The tests write
// settings through IParamManager and then check what loadCurlOptions, resolveCurlOptions,
// loadProxyOptions, isHttpsEnabled and NetUtil make of them. The store is a process-wide binding,
// so the settings one test leaves behind would reach the next unless TearDown resets them.
class ParamStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initTransferLibrary();
    if (!loadParamManager()) GTEST_SKIP() << "libOV_SysConfig.so is not built";
    pm = paramManager;
    ASSERT_TRUE(pm->setServerIpPort("127.0.0.1", "80"));  // the per-user file lives below the server's folder
    ASSERT_TRUE(pm->setUserId(42));
  }
  void TearDown() override {
    // pm is null after NoStoreMeansNoOptions has released the store, so there is nothing to reset
    // then.
    if (!pm) return;
    pm->setParamInt(PARAM_PROXY_TYPE, -1);
    pm->setParamText(PARAM_PROXY, "");
    pm->setParamText(PARAM_PROXYUSERPWD, "");
    pm->setParamInt(PARAM_PROXYAUTH, 0);
    pm->setParamInt(PARAM_LIMIT_SPEED, 1);
    pm->setParamInt(PARAM_MAX_DOWNLOAD_SPEED, 102400);
    pm->setParamInt(PARAM_HTTPS, 0);
  }
  IParamManager* pm = nullptr;
};

TEST_F(ParamStoreTest, OptionsFollowTheSettings) {
  EXPECT_TRUE(loadParamManager());  // bound already: nothing more to load
  EXPECT_EQ(paramManager.load(), pm);

  // Type 2 maps to 5 through mapProxyType, which is the "5" expected under 101 below.
  ASSERT_TRUE(pm->setParamInt(PARAM_PROXY_TYPE, 2));
  ASSERT_TRUE(pm->setParamText(PARAM_PROXY, "10.1.2.3"));
  // The leading space is kept in the store and only trimmed later by resolveCurlOptions, which
  // gives "ann:pw".
  ASSERT_TRUE(pm->setParamText(PARAM_PROXYUSERPWD, " ann:pw"));
  // Auth 8 maps to ~16 through mapProxyAuth.
  ASSERT_TRUE(pm->setParamInt(PARAM_PROXYAUTH, 8));
  ASSERT_TRUE(pm->setParamInt(PARAM_LIMIT_SPEED, 1));
  ASSERT_TRUE(pm->setParamInt(PARAM_MAX_DOWNLOAD_SPEED, 102400));
  CurlOptionMap options;
  loadCurlOptions(options);
  // The user-password and upload-speed entries are read back from the store rather than spelled
  // out, so only their presence and pass-through are checked here.
  EXPECT_EQ(options, (CurlOptionMap{{101, "5"},
                                    {111, std::to_string(~16)},
                                    {10004, "10.1.2.3"},
                                    {10006, pm->getParamString(PARAM_PROXYUSERPWD)},
                                    {30145, pm->getParamString(PARAM_MAX_UPLOAD_SPEED)},
                                    {30146, "102400"}}));
  const auto values = resolveCurlOptions(options);
  ASSERT_EQ(values.size(), 6u);
  // 102400 from the store times 1024 gives 104857600.
  EXPECT_EQ(values[5].number, 104857600);  // bytes per second
  // The proxy was stored without a port, so resolving adds ":80".
  EXPECT_EQ(values[2].text, "10.1.2.3:80");
  EXPECT_EQ(values[3].text, "ann:pw");

  // A CurlHttpClient gets the proxy options only, never the speed limits.
  CurlHttpClient client;
  // A speed entry is set first so that the next check shows loadProxyOptions removes it.
  client.setOption(OPTION_MAX_RECV_SPEED_LARGE, "1");
  ASSERT_TRUE(loadProxyOptions(client));
  EXPECT_EQ(client.options().count(OPTION_MAX_RECV_SPEED_LARGE), 0u);
  EXPECT_EQ(client.options().at(OPTION_PROXYTYPE), "5");

  // With the limit off, loadCurlOptions drops the speed entries, and with type -1 it still writes
  // "-1" under 101.
  ASSERT_TRUE(pm->setParamInt(PARAM_LIMIT_SPEED, 0));
  ASSERT_TRUE(pm->setParamInt(PARAM_PROXY_TYPE, -1));
  loadCurlOptions(options);
  EXPECT_EQ(options.count(30146), 0u);
  EXPECT_EQ(options.at(101), "-1");
  // Speeds survive a -1 proxy type when they are present (see NoProxyTypeKeepsOnlySpeeds), so an
  // empty result also shows that neither speed entry is left.
  EXPECT_TRUE(resolveCurlOptions(options).empty());

  EXPECT_FALSE(isHttpsEnabled());
  ASSERT_TRUE(pm->setParamInt(PARAM_HTTPS, 1));
  EXPECT_TRUE(isHttpsEnabled());
}

// Proxy and speed settings reach libcurl in a plain URL request.
TEST_F(ParamStoreTest, PlainRequestUsesProxyAndSpeedLimit) {
  orvatest::RawHttpPeer proxy;
  ASSERT_TRUE(proxy.start());
  // A 4 MiB body at a limit of 1024 KiB/s (1 MiB/s) needs about 4 seconds, which is enough to
  // clear the 2-second bound below.
  proxy.setAnswer(200, "{\"result\":\"success\",\"pad\":\"" + std::string(4 << 20, 'x') + "\"}");
  ASSERT_TRUE(pm->setParamInt(PARAM_PROXY_TYPE, 0));
  // The proxy text carries its own port, so no ":80" is added.
  ASSERT_TRUE(pm->setParamText(PARAM_PROXY, "127.0.0.1:" + std::to_string(proxy.port())));
  ASSERT_TRUE(pm->setParamInt(PARAM_LIMIT_SPEED, 1));
  ASSERT_TRUE(pm->setParamInt(PARAM_MAX_DOWNLOAD_SPEED, 1024));
  NetUtil util;
  std::string reply;
  const auto started = std::chrono::steady_clock::now();
  // The host never has to resolve, because the request goes to the proxy with the absolute URL;
  // the query is joined with "&" because the URL already holds a "?".
  ASSERT_EQ(util.get("http://server.invalid/orvanta/index.php?r=api/url/update", "type=windows", &reply), 0)
      << reply;
  // This bound can only hold if the receive-speed limit reached libcurl.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  ASSERT_EQ(proxy.requests().size(), 1u);
  // The proxy sees the absolute URL in the request line, which shows that the proxy option was
  // applied.
  EXPECT_EQ(proxy.requests()[0].lines()[0],
            "GET http://server.invalid/orvanta/index.php?r=api/url/update&type=windows HTTP/1.1");
}

// Without a store the requests run without options and over plain http.
TEST_F(ParamStoreTest, NoStoreMeansNoOptions) {
  releaseParamManager();
  pm = nullptr;
  EXPECT_EQ(paramManager.load(), nullptr);
  // The map is seeded with an entry so the check shows that loadCurlOptions clears it when no
  // store is bound.
  CurlOptionMap options = {{1, "x"}};
  loadCurlOptions(options);
  EXPECT_TRUE(options.empty());
  CurlHttpClient client;
  EXPECT_FALSE(loadProxyOptions(client));
  EXPECT_FALSE(isHttpsEnabled());
  // A second release with nothing bound must not fail.
  releaseParamManager();  // nothing bound: nothing happens
  // Binding works again after a release.
  ASSERT_TRUE(loadParamManager());
}

}  // namespace
