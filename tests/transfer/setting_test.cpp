// The request options, header lines and cookie parsing, and the lock classes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "shared/locker.h"
#include "support/test_env.h"
#include "transfer/net_util.h"
#include "transfer/setting.h"
#include "transfer/transfer_globals.h"

namespace {

// Tests for the proxy type and auth mapping tables, for turning option maps into libcurl values
// and applying them, for building request header lines, for Set-Cookie parsing and small URL and
// reply helpers, and for CAutoLock over CSLocker. CookieScope sets the global login cookies for
// one block and clears them on exit, so no other test sees them.
struct CookieScope {
  explicit CookieScope(std::vector<std::string> cookies) { LoginCookies.set(std::move(cookies)); }
  ~CookieScope() { LoginCookies.set({}); }
};

TEST(ProxyMapping, TypeAndAuthTables) {
  // Types outside 0..3 map to -1, and 3 maps to 0 as 0 does.
  const std::pair<int, int> types[] = {{-1, -1}, {0, 0}, {1, 4}, {2, 5}, {3, 0}, {4, -1}, {-2, -1}};
  for (const auto& [in, out] : types) EXPECT_EQ(mapProxyType(in), out) << in;
  // Inputs 0 to 6 map to single bits, 7 maps to the top bit, 8 and 9 map to the complements of 16
  // and 17, and anything else maps to 0.
  const std::pair<int, int> auths[] = {{0, 0},  {1, 1},  {2, 2},  {3, 4},  {4, 8},  {5, 16},
                                       {6, 32}, {7, static_cast<int>(0x80000000u)},
                                       {8, ~16}, {9, ~17}, {10, 0}, {-1, 0}};
  for (const auto& [in, out] : auths) EXPECT_EQ(mapProxyAuth(in), out) << in;
  // The masks are libcurl's own.
  EXPECT_EQ(static_cast<uint32_t>(mapProxyAuth(8)), static_cast<uint32_t>(CURLAUTH_ANY));
  // The comparison is made as uint32_t because ~16 as an int is negative.
  EXPECT_EQ(static_cast<uint32_t>(mapProxyAuth(9)), static_cast<uint32_t>(CURLAUTH_ANYSAFE));
}

// What a map turns into: "" in `text` means the option is not set at all.
TEST(ResolveCurlOptions, ProxyHostAndCredentials) {
  struct Case {
    int32_t id;
    std::string in;
    std::string out;
  } cases[] = {
      {OPTION_PROXY, "10.1.2.3", "10.1.2.3:80"},
      {OPTION_PROXY, "10.1.2.3:", "10.1.2.3:80"},
      {OPTION_PROXY, ":8080", ""},
      {OPTION_PROXY, "10.1.2.3:3128\r\n", "10.1.2.3:3128"},
      {OPTION_PROXY, "  proxy.local : 8080 ", "proxy.local:8080"},
      {OPTION_PROXY, "", ""},
      {OPTION_PROXYUSERPWD, "ann", "ann:"},
      {OPTION_PROXYUSERPWD, ":secret", ""},
      {OPTION_PROXYUSERPWD, " ann : pw \n", "ann:pw"},
      {OPTION_PROXYUSERPWD, "ann:p:w", "ann:p:w"},
  };
  for (const Case& c : cases) {
    // A proxy type is always included, because without one the proxy entries are dropped.
    const auto values = resolveCurlOptions({{OPTION_PROXYTYPE, "0"}, {c.id, c.in}});
    std::string got;
    // got stays "" when the option was left out of the result.
    for (const auto& v : values)
      if (v.id == c.id) got = v.text;
    // As the cases show, a missing port becomes 80, a missing host or user drops the entry,
    // whitespace around each part is trimmed, and only the first colon of the credentials splits
    // them.
    EXPECT_EQ(got, c.out) << c.in;
  }
}

TEST(ResolveCurlOptions, NoProxyTypeKeepsOnlySpeeds) {
  const CurlOptionMap full = {{OPTION_PROXYTYPE, "-1"},
                              {OPTION_PROXYAUTH, "1"},
                              {OPTION_PROXY, "10.1.2.3:3128"},
                              {OPTION_PROXYUSERPWD, "a:b"},
                              {OPTION_MAX_SEND_SPEED_LARGE, "5"},
                              {OPTION_MAX_RECV_SPEED_LARGE, "102400"}};
  auto values = resolveCurlOptions(full);
  // With type -1 only the two speed entries are left.
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].id, OPTION_MAX_SEND_SPEED_LARGE);
  // Speeds are in KiB: 5 becomes 5120 and 102400 becomes 104857600.
  EXPECT_EQ(values[0].number, 5 * 1024);
  EXPECT_EQ(values[1].id, OPTION_MAX_RECV_SPEED_LARGE);
  EXPECT_EQ(values[1].number, 104857600);

  // Without 101 at all the proxy options stay off too.
  CurlOptionMap noType = full;
  // A missing type acts like -1.
  noType.erase(OPTION_PROXYTYPE);
  EXPECT_EQ(resolveCurlOptions(noType).size(), 2u);

  // With a proxy type every option is set, in ascending id order; a
  // non-numeric speed is 0 (no limit); the auth mask is the 32-bit value.
  CurlOptionMap socks = full;
  socks[OPTION_PROXYTYPE] = "5";
  socks[OPTION_PROXYAUTH] = std::to_string(mapProxyAuth(8));
  // "fast" is not a number, so values[4] below is 0.
  socks[OPTION_MAX_SEND_SPEED_LARGE] = "fast";
  values = resolveCurlOptions(socks);
  ASSERT_EQ(values.size(), 6u);
  const int32_t order[] = {101, 111, 10004, 10006, 30145, 30146};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(values[i].id, order[i]);
  EXPECT_EQ(values[0].number, 5);
  // ~16 is -17 as an int; it is kept as its 32-bit unsigned value 0xFFFFFFEF, not sign-extended.
  EXPECT_EQ(values[1].number, 0xFFFFFFEFll);
  EXPECT_EQ(values[2].text, "10.1.2.3:3128");
  EXPECT_EQ(values[4].number, 0);
}

TEST(ApplyCurlOptions, HandleAndRefusals) {
  // An empty list succeeds even with a null handle; a non-empty one does not.
  EXPECT_EQ(applyCurlOptions(nullptr, {}), 0);
  EXPECT_EQ(applyCurlOptions(nullptr, {{OPTION_MAX_RECV_SPEED_LARGE, "5"}}), 2);
  CURL* h = curl_easy_init();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(applyCurlOptions(h, {{OPTION_PROXYTYPE, "0"}, {OPTION_PROXY, "10.1.2.3"}, {OPTION_PROXYAUTH, "1"}}), 0);
  // A proxy type libcurl does not know is refused with libcurl's code.
  EXPECT_EQ(applyCurlOptions(h, {{OPTION_PROXYTYPE, "99"}}), CURLE_BAD_FUNCTION_ARGUMENT);
  curl_easy_cleanup(h);
}

TEST(RequestHeaders, LinesInOrder) {
  // The "old" entry shows that the builder replaces the vector's contents.
  std::vector<std::string> lines = {"old"};
  ASSERT_TRUE(buildRequestHeaders(0, lines));
  // The User-Agent line is read back because it ends in a part after the fixed prefix that this
  // test does not pin.
  const std::string ua = lines.size() > 1 ? lines[1] : "";
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", ua,
                       "Connection: Keep-Alive", "Accept-Language: zh-CN,zh;q=0.8",
                       "Accept-Charset: GBK,utf-8;q=0.7,*;q=0.3"}));
  // rfind with a start of 0 checks for a prefix.
  EXPECT_EQ(ua.rfind("User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.11 (KHTML, like Gecko) "
                     "Chrome/23.0.1271.64 Safari/537.11 ",
                     0),
            0u);

  CookieScope cookies({"a=1", "b=2"});
  // A body length of 17 adds the Content-Type and Content-Length lines, and the cookies add a
  // Cookie line: 5 + 3 = 8.
  buildRequestHeaders(17, lines);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1], "Content-Type: application/x-www-form-urlencoded");
  EXPECT_EQ(lines[3], "Content-Length: 17");
  EXPECT_EQ(lines[7], "Cookie: a=1; b=2");
  EXPECT_EQ(joinCookies(), "a=1; b=2");

  // A plain URL request replaces the login cookies' line by its own text.
  EXPECT_EQ(NetUtil::buildHeaders(0, "").size(), 5u);
  EXPECT_EQ(NetUtil::buildHeaders(0, "x=9").back(), "Cookie: x=9");
}

TEST(ParseSetCookie, CollectsSortedAndDeletes) {
  struct Case {
    std::string headers;
    std::vector<std::string> cookies;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nSet-Cookie: b=2; path=/\r\nSet-Cookie: a=1; HttpOnly\r\n\r\n", {"a=1", "b=2"}},
      {"Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2;\r\nSet-Cookie: a=delete; expires=x\r\n", {"b=2"}},
      {"Set-Cookie: c=x=y; path=/\r\nSet-Cookie: a=; path=/\r\n", {"a="}},
      {"Set-Cookie: a=1; path=/\r\nSet-Cookie: a=3; path=/\r\n", {"a=3"}},
      // A cookie without attributes ends at its line end.
      {"Set-Cookie: sid=abc\r\nContent-Type: text/html\r\n\r\n", {"sid=abc"}},
      {"set-cookie: a=1\r\n", {}},
      {"", {}},
  };
  // The cases show that cookies come out sorted by name without their attributes, that a later
  // value replaces an earlier one, that "delete" removes a cookie, that a value holding a second
  // "=" is not kept while an empty value is, and that a lower-case header name is not matched.
  for (const Case& c : cases) EXPECT_EQ(parseSetCookie(c.headers), c.cookies) << c.headers;
}

TEST(SmallHelpers, HttpsUrlDigitsAndQueries) {
  EXPECT_EQ(toHttpsUrl("http://10.0.0.5:80/orvanta/index.php?r=api/x"), "https://10.0.0.5:80/orvanta/index.php?r=api/x");
  EXPECT_EQ(toHttpsUrl("10.0.0.5/a"), "https://10.0.0.5/a");
  // Only 1 gives "1".
  EXPECT_EQ(boolToDigit(1), "1");
  EXPECT_EQ(boolToDigit(2), "0");
  // "&" joins when the URL already has a "?", "?" joins otherwise, and an empty query leaves the
  // URL as it is.
  EXPECT_EQ(NetUtil::joinQuery("http://h/orvanta/index.php?r=api/url/update", "type=windows"),
            "http://h/orvanta/index.php?r=api/url/update&type=windows");
  EXPECT_EQ(NetUtil::joinQuery("http://h/a", "x=1"), "http://h/a?x=1");
  EXPECT_EQ(NetUtil::joinQuery("http://h/a?b=1", ""), "http://h/a?b=1");
}

TEST(CheckDownloadReply, Table) {
  struct Case {
    std::string text;
    bool ok;
    int code;
    std::string message;
  } cases[] = {
      {"{\"result\":\"success\",\"x\":1}", true, 0, ""},
      {"not json", false, 7303, "failed to parse json string"},
      {"{\"x\":1}", false, 7303, "no result item in json string"},
      {"{\"result\":\"failure\"}", false, 7304, "received json string is invalid"},
      {"{\"result\":\"failure\",\"errno\":1002,\"msg\":\"gone\"}", false, 1002, "gone"},
      {"{\"result\":\"done\"}", false, 7304, "received json string is invalid"},
  };
  for (const Case& c : cases) {
    Json::Value root;
    // Stale values show that both outputs are written on every path, even on success (0 and "").
    int code = -1;
    std::string message = "stale";
    EXPECT_EQ(checkDownloadReply(c.text, root, &code, &message), c.ok) << c.text;
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(message, c.message) << c.text;
  }
}

TEST(NetUtilCookies, CookieTextAndCookieFile) {
  orvatest::TempDir dir;
  const std::string file = dir / "cookies.txt";
  orvatest::writeFile(file, "# cookie jar\n");
  NetUtil util;
  util.setCookie("a=1");
  EXPECT_EQ(util.cookie(), "a=1");
  // Setting a cookie file empties the cookie text.
  util.setCookieFile(file);
  EXPECT_EQ(util.cookie(), "");  // a cookie file empties the text
  // A new cookie text retires the old jar to the trash; the path stays set.
  util.setCookie("b=2");
  EXPECT_FALSE(orvatest::exists(file));
  EXPECT_EQ(util.cookieFile(), file);
  EXPECT_EQ(util.cookie(), "b=2");
  // Clearing the file path leaves the text alone.
  util.setCookieFile("");
  EXPECT_EQ(util.cookie(), "b=2");
}

TEST(LockClasses, NullNestedAndExclusive) {
  { CAutoLock none(nullptr); }  // nothing to take or release

  CSLocker locker;
  {
    CAutoLock outer(&locker);
    // The holder takes the lock again without blocking itself.
    CAutoLock inner(&locker);  // re-entrant for the holder
  }
  // Free again: another thread can take it.
  std::atomic<bool> taken{false};
  // This would block forever if the two nested releases had not fully freed the lock.
  std::thread([&] {
    CAutoLock hold(&locker);
    taken = true;
  }).join();
  EXPECT_TRUE(taken);

  // While held, another thread waits; it gets the lock once released.
  std::atomic<int> counter{0};
  std::thread other;
  {
    CAutoLock hold(&locker);
    other = std::thread([&] {
      CAutoLock wait(&locker);
      counter = counter * 10 + 2;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The holder writes 1 only after the wait, and the other thread can write 2 only after the
    // release, so counter goes 0, 1, 12; if the lock did not block, it would end at 21.
    counter = counter * 10 + 1;
  }
  other.join();
  EXPECT_EQ(counter, 12);
  // CLockBase cannot be created on its own.
  static_assert(std::is_abstract<CLockBase>::value, "CLockBase has pure lock and unlock");
}

}  // namespace
