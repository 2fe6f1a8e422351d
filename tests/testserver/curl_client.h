#pragma once
// A minimal libcurl client for the server tests: one easy handle with its own
// cookie engine, so a login's cookie goes along on later requests.
#include <curl/curl.h>

#include <map>
#include <string>
#include <vector>

struct HttpResult {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
};

class CurlClient {
 public:
  explicit CurlClient(const std::string& caFile = std::string());
  ~CurlClient();
  HttpResult post(const std::string& url, const std::string& body,
                  const std::vector<std::string>& extraHeaders = {});
  HttpResult get(const std::string& url);
  // Multipart as the block upload sends it: the file part first, then text parts.
  HttpResult multipart(const std::string& url, const std::string& fileField, const std::string& bytes,
                       const std::vector<std::pair<std::string, std::string>>& parts);
  // Every request on a new connection, as the client does (libcurl would
  // otherwise silently retry a request whose reused connection was dropped).
  void freshConnections();

 private:
  HttpResult perform(curl_slist* headers);
  CURL* curl_;
  std::string ca_;
};
