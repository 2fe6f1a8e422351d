#pragma once
// The request core shared by CurlHttpClient and NetUtil: one libcurl easy
// transfer with the library's common settings. Internal to the library.
#include <string>
#include <vector>

#include <curl/curl.h>

#include "transfer/curl_http_client.h"
#include "transfer/setting.h"

struct CurlRequest {
  std::string url;
  const std::string* body = nullptr;                  // set: a POST (body sent when not empty)
  const std::vector<std::string>* headers = nullptr;  // sent after an empty "Expect:" line
  bool https = false;                                 // verify peer and host (applyHttpsTrust)
  std::string caFile;
  const CurlOptionMap* options = nullptr;             // applyCurlOptions
  bool heedAbort = false;       // progress callback that aborts while abortFlag is set
  bool traceHeaders = false;    // collect the incoming header lines into reply.headerText
  std::string cookieFile;       // set: libcurl's cookie engine reads and writes this file
  std::string cookie;           // set: sent through CURLOPT_COOKIE
  bool keepCookieList = false;  // on success, CurlCookieList := the cookies libcurl holds
};

// Runs the request into `reply` (emptied first). 0 for status 200 or 206,
// 7502 for any other status (the body is kept for the caller to log), or the
// code of the libcurl step that failed (2 when no handle could be made).
int runCurlRequest(const CurlRequest& request, HttpReply& reply);
