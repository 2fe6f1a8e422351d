// CurlHttpClient and the plain URL requests against real peers on the
// loopback: the test server (sessions, faults, TLS) and a raw peer that shows
// each request exactly as it went over the wire.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/dynamic_library.h"
#include "raw_http_peer.h"
#include "shared/encode_util.h"
#include "support/test_env.h"
#include "testserver/test_server.h"
#include "transfer/curl_http_client.h"
#include "transfer/net_util.h"
#include "transfer/setting.h"
#include "transfer/transfer_globals.h"

namespace {

using orvatest::RawHttpPeer;
using testserver::Fault;
using testserver::FaultKind;
using testserver::TestServer;

// Builds a Fault for the test server; the meaning of value depends on kind, as used below: an HTTP
// status for Status, a delay in milliseconds for Delay, and an error number for Errno.
Fault fault(FaultKind kind, const std::string& route, int value) {
  Fault f;
  f.kind = kind;
  f.route = route;
  f.value = value;
  return f;
}

// The login form for the user that SetUp adds; sizeof minus one drops the terminating NUL, so the
// Content-Length it yields is 32.
const char kLoginBody[] = "user=ann&password=pw&domain=corp";

class HttpTest : public ::testing::Test {
 protected:
  // The transfer library is initialised before anything else, the cookie file is placed in the
  // per-test temporary directory, and ApiBaseUrl points the client code at this test's server.
  void SetUp() override {
    initTransferLibrary();
    ASSERT_TRUE(srv.start());
    srv.addUser("corp", "ann", "pw");
    CookieFilePath.set(dir / "orva_cookie.txt");
    ApiBaseUrl.set(srv.apiUrl(""));
  }
  // These globals are process-wide and would leak into the next test: the abort test leaves
  // abortFlag set, and login() fills LoginCookies and the cookie list.
  void TearDown() override {
    abortFlag = false;
    LoginCookies.set({});
    LastErrorInfo.clear();
    CurlCookieList.clear();
    ApiBaseUrl.set("");
  }
  // Logs ann in through a cookie-mode client and keeps the session cookies.
  void login() {
    CurlHttpClient client;
    std::vector<std::string> headers;
    buildRequestHeaders(sizeof(kLoginBody) - 1, headers);
    // Cookie mode is on only for the login request, so that its response headers are collected and
    // the cookie file is written; it is switched off again before the headers are read.
    client.setCookieMode(true);
    std::string reply;
    ASSERT_EQ(client.httpPost(srv.apiUrl("/user/login"), kLoginBody, headers, reply), 0) << reply;
    client.setCookieMode(false);
    // The Set-Cookie lines of the login reply become the cookies that later requests send;
    // CookieModeFillsCookieFileAndCookieList expects exactly one, OVSESSID.
    LoginCookies.set(parseSetCookie(client.getResponseHeaders()));
  }
  // Builds the standard request headers for the body's length, then posts; shared by the tests
  // that only care about the result code.
  static int post(CurlHttpClient& client, const std::string& url, const std::string& body, std::string& reply) {
    std::vector<std::string> headers;
    buildRequestHeaders(body.size(), headers);
    return client.httpPost(url, body, headers, reply);
  }

  orvatest::TempDir dir;
  TestServer srv;
};

TEST_F(HttpTest, FormPostSendsExactHeadersAndBody) {
  RawHttpPeer peer;
  ASSERT_TRUE(peer.start());
  // Two cookies are set so the test can check how they are joined: with "; " into a single Cookie
  // header, which is the last of the built headers.
  LoginCookies.set({"OVSESSID=abc", "lang=zh"});
  const std::string body = "name=a%20b&parent_id=0";
  std::vector<std::string> headers;
  buildRequestHeaders(body.size(), headers);
  CurlHttpClient client;
  std::string reply;
  ASSERT_EQ(client.httpPost(peer.url("/orvanta/index.php?r=api/files/create"), body, headers, reply), 0);
  EXPECT_EQ(reply, "{\"result\":\"success\"}");
  EXPECT_EQ(client.getResponseCode(), 200);

  ASSERT_EQ(peer.requests().size(), 1u);
  const auto request = peer.requests()[0];
  std::vector<std::string> lines = request.lines();
  ASSERT_GE(lines.size(), 3u);
  // libcurl's own lines: the request line, Host, and the encodings it decodes.
  EXPECT_EQ(lines[0], "POST /orvanta/index.php?r=api/files/create HTTP/1.1");
  EXPECT_EQ(lines[1], "Host: 127.0.0.1:" + std::to_string(peer.port()));
  // rfind with a start of 0 is a starts-with test, here for the Accept-Encoding header that
  // libcurl adds.
  EXPECT_EQ(lines[2].rfind("Accept-Encoding: ", 0), 0u);
  EXPECT_NE(lines[2].find("gzip"), std::string::npos);
  // Once the three libcurl lines are removed, what remains must equal the built headers exactly,
  // so any extra header libcurl inserted would fail the comparison.
  lines.erase(lines.begin(), lines.begin() + 3);
  EXPECT_EQ(lines, headers);  // then exactly ours, in order, with no Expect line
  EXPECT_EQ(headers.back(), "Cookie: OVSESSID=abc; lang=zh");
  EXPECT_EQ(request.body, body);
}

TEST_F(HttpTest, PlainGetJoinsParametersAndSendsNoBodyHeaders) {
  RawHttpPeer peer;
  ASSERT_TRUE(peer.start());
  NetUtil util;
  std::string reply;
  // The parameters are appended with '&' when the URL already holds a query, or with '?' when it
  // does not; an empty parameter string leaves the URL unchanged, as the three request lines below
  // show.
  ASSERT_EQ(util.get(peer.url("/orvanta/index.php?r=api/url/update"), "type=windows", &reply), 0);
  EXPECT_EQ(reply, "{\"result\":\"success\"}");
  ASSERT_EQ(util.get(peer.url("/a"), "x=1", &reply), 0);
  ASSERT_EQ(util.get(peer.url("/b?y=2"), "", &reply), 0);
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].lines()[0], "GET /orvanta/index.php?r=api/url/update&type=windows HTTP/1.1");
  EXPECT_EQ(requests[1].lines()[0], "GET /a?x=1 HTTP/1.1");
  EXPECT_EQ(requests[2].lines()[0], "GET /b?y=2 HTTP/1.1");
  // A GET must send no Content- headers, and no Cookie header when no login has taken place.
  for (const std::string& line : requests[0].lines()) {
    EXPECT_EQ(line.rfind("Content-", 0), std::string::npos) << line;
    EXPECT_EQ(line.rfind("Cookie", 0), std::string::npos) << line;
  }
}

TEST_F(HttpTest, CookieModeFillsCookieFileAndCookieList) {
  login();
  const std::vector<std::string> cookies = LoginCookies.get();
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].rfind("OVSESSID=", 0), 0u);

  // Cookie mode writes the session into the file named by CookieFilePath, and the file must be
  // readable by its owner only.
  const std::string file = orvatest::readFile(dir / "orva_cookie.txt");
  EXPECT_NE(file.find("OVSESSID"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "orva_cookie.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto list = CurlCookieList.lines();
  ASSERT_EQ(list.size(), 1u);
  // substr(9) drops the 9 characters of "OVSESSID=", leaving the session value that must appear in
  // libcurl's cookie list entry.
  EXPECT_NE(list[0].find(cookies[0].substr(9)), std::string::npos);

  // Later requests carry the session: a route that needs it answers.
  CurlHttpClient client;
  std::string reply;
  // A new client that is not in cookie mode still carries the session, and the server reports it
  // as valid.
  EXPECT_EQ(post(client, srv.apiUrl("/url/home"), "empty_data = 1", reply), 0) << reply;
  EXPECT_EQ(client.getResponseHeaders(), "");  // outside cookie mode nothing is collected
  const auto logged = srv.requests("/url/home");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].sessionValid);
}

// The reply starts as "stale" so the test can show that a refused status clears it.
TEST_F(HttpTest, FailuresSetErrorAndKeepItAfterSuccess) {
  CurlHttpClient client;
  std::string reply = "stale";
  srv.armFault(fault(FaultKind::Status, "/url/update", 404));
  // 7502 is the client's code for an unacceptable HTTP status, and the same code and message are
  // copied into LastErrorInfo.
  EXPECT_EQ(post(client, srv.apiUrl("/url/update"), "a=1", reply), 7502);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(client.getResponseCode(), 404);
  EXPECT_EQ(client.getError().msg, "HTTP POST, status code is invalid, code:404");
  EXPECT_EQ(LastErrorInfo.get().code, 7502);
  EXPECT_EQ(LastErrorInfo.get().msg, "HTTP POST, status code is invalid, code:404");
  // The body of the refused reply is logged with its length.
  EXPECT_NE(orvatest::readFile(orvatest::logFile("FileLoad")).find(", json:"), std::string::npos);

  // A redirect status is refused in the same way, with GET named in the message.
  srv.armFault(fault(FaultKind::Status, "/url/update", 302));
  std::vector<std::string> headers;
  buildRequestHeaders(0, headers);
  EXPECT_EQ(client.httpGet(srv.apiUrl("/url/update"), headers, reply), 7502);
  EXPECT_EQ(client.getError().msg, "HTTP GET, status code is invalid, code:302");

  // A success leaves both errors as the failure left them.
  EXPECT_EQ(post(client, srv.apiUrl("/url/update"), "a=1", reply), 0);
  EXPECT_NE(reply.find("version"), std::string::npos);
  EXPECT_EQ(client.getError().code, 7502);
  EXPECT_EQ(LastErrorInfo.get().msg, "HTTP GET, status code is invalid, code:302");

  // No listener: libcurl's code, status 0, libcurl's text.
  srv.stop();
  // With nothing listening, the result is libcurl's own code rather than 7502, and the response
  // code reads 0.
  EXPECT_EQ(post(client, srv.apiUrl("/url/update"), "a=1", reply), CURLE_COULDNT_CONNECT);
  EXPECT_EQ(client.getResponseCode(), 0);
  EXPECT_EQ(LastErrorInfo.get().msg, curl_easy_strerror(CURLE_COULDNT_CONNECT));
}

TEST_F(HttpTest, AbortFlagEndsRunningRequestButNotPlainRequests) {
  // The server holds the reply for 3000 ms while the other thread sets abortFlag after 300 ms, so
  // the request is still running when the flag is raised.
  srv.armFault(fault(FaultKind::Delay, "/url/update", 3000));
  std::thread setter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    abortFlag = true;
  });
  CurlHttpClient client;
  std::string reply;
  // Unaborted, the delayed reply would succeed.
  EXPECT_EQ(post(client, srv.apiUrl("/url/update"), "a=1", reply), CURLE_ABORTED_BY_CALLBACK);
  setter.join();
  // 42 is libcurl's numeric value for CURLE_ABORTED_BY_CALLBACK.
  EXPECT_EQ(LastErrorInfo.get().code, 42);

  // The plain URL requests heed neither flag.
  srv.clearFaults();
  NetUtil util;
  EXPECT_EQ(util.get(srv.apiUrl("/url/update"), "", &reply), 0) << reply;
}

TEST_F(HttpTest, PlainRequestCarriesLoginCookiesOnlyToTheServerHost) {
  login();
  NetUtil util;
  std::string reply;
  ASSERT_EQ(util.get(srv.apiUrl("/url/update"), "type=windows", &reply), 0) << reply;
  const std::string otherHost =
      "http://localhost:" + std::to_string(srv.port()) + "/orvanta/index.php?r=api/url/update";
  ASSERT_EQ(util.get(otherHost, "type=windows", &reply), 0) << reply;
  const auto logged = srv.requests("/url/update");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_TRUE(logged[0].sessionValid);
  EXPECT_EQ(logged[0].fields.at("type"), "windows");
  EXPECT_FALSE(logged[1].hasCookie);

  // With a cookie file, the login cookies are not taken at all.
  util.setCookieFile(dir / "own_cookies.txt");
  EXPECT_EQ(util.cookie(), "");
  ASSERT_EQ(util.get(srv.apiUrl("/url/update"), "", &reply), 0);
  EXPECT_FALSE(srv.requests("/url/update").back().hasCookie);
}

TEST_F(HttpTest, PlainRequestFailureTexts) {
  NetUtil util;
  std::string reply;
  // For an errno fault, the server's error number is returned and the reply is a JSON object with
  // errno, result "failure" and a message.
  srv.armFault(fault(FaultKind::Errno, "/url/update", 7001));
  EXPECT_EQ(util.get(srv.apiUrl("/url/update"), "", &reply), 7001);
  Json::Value v;
  ASSERT_TRUE(EncodeUtil::getJsonValue(reply, v)) << reply;
  EXPECT_EQ(v["errno"].asInt(), 7001);
  EXPECT_EQ(v["result"].asString(), "failure");
  EXPECT_FALSE(v["msg"].asString().empty());

  srv.armFault(fault(FaultKind::Status, "/url/update", 404));
  EXPECT_EQ(util.get(srv.apiUrl("/url/update"), "", &reply), 7502);
  ASSERT_TRUE(EncodeUtil::getJsonValue(reply, v));
  EXPECT_EQ(v["msg"].asString(), "get数据出错, 返回状态码不正确, 状态码:404");

  srv.armFault(fault(FaultKind::Status, "/url/update", 500));
  EXPECT_EQ(util.post(srv.apiUrl("/url/update"), "a=1", &reply), 7502);
  ASSERT_TRUE(EncodeUtil::getJsonValue(reply, v));
  EXPECT_EQ(v["msg"].asString(), "post数据出错, 返回状态码不正确, 状态码:500");
  // NetUtil reports through its return value and reply only; LastErrorInfo, cleared by the
  // previous TearDown, stays at 0.
  EXPECT_EQ(LastErrorInfo.get().code, 0);  // the plain requests keep their own error pair
}

TEST_F(HttpTest, ProxyOptionsReachLibcurl) {
  RawHttpPeer proxy;
  ASSERT_TRUE(proxy.start());
  CurlHttpClient client;
  // mapProxyType and mapProxyAuth turn setting indexes into libcurl values, which are passed as
  // decimal strings.
  client.setOption(OPTION_PROXYTYPE, std::to_string(mapProxyType(0)));
  // The proxy address carries a leading space and a trailing CRLF; the request still reaching the
  // peer shows they do not stop it from being used.
  client.setOption(OPTION_PROXY, " 127.0.0.1:" + std::to_string(proxy.port()) + "\r\n");
  client.setOption(OPTION_PROXYUSERPWD, "ann:pw");
  client.setOption(OPTION_PROXYAUTH, std::to_string(mapProxyAuth(1)));
  std::string reply;
  // The host name is never resolved because the request goes to the proxy, which answers it with
  // its default success reply.
  ASSERT_EQ(post(client, "http://server.invalid/orvanta/index.php?r=api/x", "a=1", reply), 0);
  ASSERT_EQ(proxy.requests().size(), 1u);
  const auto lines = proxy.requests()[0].lines();
  // The absolute URL in the request line shows the peer was addressed as a proxy.
  EXPECT_EQ(lines[0], "POST http://server.invalid/orvanta/index.php?r=api/x HTTP/1.1");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Proxy-Authorization: Basic YW5uOnB3"), lines.end());

  // Proxy type "none": the same options are not applied.
  client.setOption(OPTION_PROXYTYPE, "-1");
  // With proxy type -1 the request goes directly to the test server, and the proxy's request count
  // stays at 1.
  EXPECT_EQ(post(client, srv.apiUrl("/url/update"), "a=1", reply), 0);
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST_F(HttpTest, ReceiveSpeedLimitSlowsTheTransfer) {
  RawHttpPeer peer;
  ASSERT_TRUE(peer.start());
  // 4 << 20 is 4194304 bytes, which is 4 MiB.
  peer.setAnswer(200, std::string(4 << 20, 'x'));
  CurlHttpClient client;
  client.setOption(OPTION_MAX_RECV_SPEED_LARGE, "1024");  // KiB per second
  std::string reply;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(post(client, peer.url("/slow"), "a=1", reply), 0);
  // libcurl reads what is at hand in one go, so the body is far larger than
  // one burst; 4 MiB at 1 MiB/s cannot arrive in under two seconds (a lower bound only).
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(reply.size(), 4u << 20);
}

class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initTransferLibrary();
    // A fresh CA, certificate and key are made in each test's temporary directory, so no trust is
    // shared between tests.
    ASSERT_TRUE(testserver::makeTestCertificates(dir.path(), certs));
  }
  // Returns nullptr when the server cannot listen, so a caller can skip instead of failing.
  std::unique_ptr<TestServer> startServer(const std::string& host) {
    testserver::TestServerOptions options;
    options.host = host;
    options.certFile = certs.certFile;
    options.keyFile = certs.keyFile;
    auto srv = std::make_unique<TestServer>(options);
    if (!srv->start()) return nullptr;
    return srv;
  }
  static int post(const std::string& url, const std::string& caFile) {
    CurlHttpClient client;
    std::vector<std::string> headers;
    // 3 is the length of the "a=1" body sent below.
    buildRequestHeaders(3, headers);
    std::string reply;
    return client.httpsPost(url, "a=1", headers, reply, caFile);
  }

  orvatest::TempDir dir;
  testserver::TestCertificates certs;
};

TEST_F(HttpsTest, TrustComesFromNamedFileOrOrvaCaFile) {
  auto srv = startServer("127.0.0.1");
  ASSERT_TRUE(srv);
  const std::string url = srv->apiUrl("/url/update");
  ASSERT_EQ(url.rfind("https://", 0), 0u);
  {
    // With ORVA_CA_FILE empty and no file named, the test CA is not trusted, so verification
    // fails.
    orvatest::ScopedEnv none("ORVA_CA_FILE", "");
    EXPECT_EQ(post(url, ""), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(post(url, certs.caFile), 0);
  }
  // When no file is named, ORVA_CA_FILE supplies the CA; NetUtil's HTTPS GET uses it too.
  orvatest::ScopedEnv trust("ORVA_CA_FILE", certs.caFile);
  EXPECT_EQ(post(url, ""), 0);
  NetUtil util;
  std::string reply;
  EXPECT_EQ(util.httpsGet(url, "type=windows", &reply, ""), 0) << reply;
  // A named CA file is the only trust store: a file without this CA refuses.
  orvatest::writeFile(dir / "other.pem", orvatest::readFile("/etc/ssl/certs/ca-certificates.crt"));
  EXPECT_EQ(post(url, dir / "other.pem"), CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(HttpsTest, WrongHostNameIsRefused) {
  // 127.0.0.2 is loopback too, but the certificate names only 127.0.0.1 and localhost.
  auto srv = startServer("127.0.0.2");
  if (!srv) GTEST_SKIP() << "cannot listen on 127.0.0.2";
  orvatest::ScopedEnv trust("ORVA_CA_FILE", certs.caFile);
  // Trust in the CA does not excuse a host name mismatch, whether the CA comes from the
  // environment or is named directly.
  EXPECT_EQ(post(srv->apiUrl("/url/update"), ""), CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(post(srv->apiUrl("/url/update"), certs.caFile), CURLE_PEER_FAILED_VERIFICATION);
}

// The library as the client and the settings library load it.
TEST(TransferLibrary, CreatesOneNetUtilAndAnswers) {
  TestServer srv;
  ASSERT_TRUE(srv.start());
  platform::DynamicLibrary lib;
  ASSERT_TRUE(lib.open("OV_Transfer.dll")) << lib.lastError();
  // The factory functions are looked up by their exported names; both must be present.
  auto create = lib.function<CreateINetUtilFn>("createINetUtil");
  auto release = lib.function<ReleaseINetUtilFn>("releaseINetUtil");
  ASSERT_TRUE(create && release);
  INetUtil* util = create();
  ASSERT_NE(util, nullptr);
  // A second create returns the existing instance rather than a new one.
  EXPECT_EQ(create(), util);
  std::string reply;
  EXPECT_EQ(util->httpGet(srv.apiUrl("/url/update"), "type=windows", &reply), 0) << reply;
  EXPECT_NE(reply.find("\"version\""), std::string::npos);
  // freeString empties the string that the library filled.
  util->freeString(&reply);
  EXPECT_TRUE(reply.empty());
  release();
  release();  // no instance: nothing happens
  // After release, create builds a new, working instance.
  INetUtil* again = create();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->httpGet(srv.apiUrl("/url/update"), "", &reply), 0);
  release();
}

TEST(TransferLibrary, FirstNetUtilFromSeveralThreadsIsOne) {
  // Each of the 300 rounds starts with no instance, so both threads race to create the first one.
  for (int round = 0; round < 300; ++round) {
    ImpNetUtil::releaseInstance();
    std::atomic<int> ready{0};
    INetUtil* seen[2] = {nullptr, nullptr};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        ++ready;
        // A spin barrier holds each thread until both are running, so the two getInstance calls
        // happen as close together as possible.
        while (ready.load() < 2) {
        }
        seen[i] = ImpNetUtil::getInstance();
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(seen[0], seen[1]) << "round " << round;
  }
  // Leaves no instance behind for later tests.
  ImpNetUtil::releaseInstance();
}

}  // namespace
