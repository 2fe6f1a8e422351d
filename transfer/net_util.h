#pragma once
// NetUtil does the plain URL requests of INetUtil; ImpNetUtil is the
// interface's one implementation, a process-wide instance that forwards every
// slot to its NetUtil.
//
// Cookies: without a cookie file every request sends the session cookies of
// the last login (taken afresh each time), but only to the host of the
// configured server (ApiBaseUrl); a request to any other host carries none.
// With a cookie file, libcurl's cookie engine sends the cookies of that file
// (and writes it back) together with the cookie text, if any.
//
// The requests install no progress callback: neither networkStopFlag nor
// abortFlag stops them, only the time-outs (10 s to connect, 300 s in all).
#include <string>
#include <vector>

#include "include/i_net_util.h"
#include "shared/error_info.h"

class NetUtil {
 public:
  NetUtil() = default;

  void setCookie(const std::string& cookie);
  void setCookieFile(const std::string& path);

  int post(const std::string& url, const std::string& params, std::string* reply);
  int get(const std::string& url, const std::string& params, std::string* reply);
  int httpsPost(const std::string& url, const std::string& params, std::string* reply, const std::string& caFile);
  int httpsGet(const std::string& url, const std::string& params, std::string* reply, const std::string& caFile);

  // url + "?" + params, or + "&" + params when url already holds a query;
  // url unchanged for empty params.
  static std::string joinQuery(const std::string& url, const std::string& params);
  // The header lines of a request: those of buildRequestHeaders for the body
  // length, with "Cookie: " + cookie as the cookie line when cookie is not empty.
  static std::vector<std::string> buildHeaders(size_t bodyLength, const std::string& cookie);

  const std::string& cookie() const { return cookie_; }
  const std::string& cookieFile() const { return cookieFile_; }

 private:
  int send(const std::string& url, const std::string* body, bool https, const std::string& caFile,
           std::string* reply);

  std::string cookie_;
  std::string cookieFile_;
};

class ImpNetUtil final : public INetUtil {
 public:
  // The process-wide instance, made on the first call; null when it cannot be made.
  static ImpNetUtil* getInstance();
  // Destroys the instance, if any; the next getInstance makes a fresh one.
  static void releaseInstance();

  void setCookie(const std::string& cookie) override;
  void setCookieFile(const std::string& path) override;
  int httpPost(const std::string& url, const std::string& params, std::string* reply) override;
  int httpGet(const std::string& url, const std::string& params, std::string* reply) override;
  int httpsPost(const std::string& url, const std::string& params, std::string* reply,
                const std::string& caFile) override;
  int httpsGet(const std::string& url, const std::string& params, std::string* reply,
               const std::string& caFile) override;
  void freeString(std::string* text) override;

 private:
  ImpNetUtil() = default;
  ~ImpNetUtil() = default;

  NetUtil netUtil_;
};
