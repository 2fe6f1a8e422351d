/*
 * Runs one libcurl easy transfer. configure turns a CurlRequest into easy-handle options, and
 * runCurlRequest performs the transfer, reads the status and keeps the cookies. The inner scope
 * destroys CurlHandle before protectCookieFile, so libcurl writes the cookie jar back first. Each
 * callback gets the HttpReply as its user pointer.
 */
#include "transfer/curl_request.h"

#include "transfer/transfer_errors.h"
#include "transfer/transfer_globals.h"
#include "transfer/transfer_pacing.h"

namespace {

// Owns the easy handle and the header list of one request.
struct CurlHandle {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    if (curl) curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
  }
};

int configure(CurlHandle& h, const CurlRequest& request, HttpReply& reply) {
  CURL* c = h.curl;
  CURLcode rc = CURLE_OK;
  // Keeps the first failing setopt code: once rc is non-zero, later calls are skipped, so the
  // returned code names the first option libcurl refused.
  auto set = [&](auto option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(c, option, value);
  };
  if (request.traceHeaders) {
    set(CURLOPT_VERBOSE, 1L);
    set(CURLOPT_DEBUGFUNCTION, &CurlHttpClient::traceCallback);
    set(CURLOPT_DEBUGDATA, static_cast<void*>(&reply));
  } else {
    set(CURLOPT_VERBOSE, 0L);
  }
  if (!request.cookieFile.empty()) {
    prepareCookieFile(request.cookieFile);
    set(CURLOPT_COOKIEFILE, request.cookieFile.c_str());
    set(CURLOPT_COOKIEJAR, request.cookieFile.c_str());
  } else if (request.keepCookieList) {
    set(CURLOPT_COOKIEFILE, "");  // the cookie engine without a file
  }
  if (!request.cookie.empty()) set(CURLOPT_COOKIE, request.cookie.c_str());
  set(CURLOPT_URL, request.url.c_str());
  if (request.body) set(CURLOPT_POST, 1L);

  // An empty Expect line: libcurl must not wait for an interim continue answer.
  h.headers = curl_slist_append(h.headers, "Expect:");
  if (request.headers) {
    for (const std::string& line : *request.headers) h.headers = curl_slist_append(h.headers, line.c_str());
  }
  set(CURLOPT_HTTPHEADER, h.headers);
  // The explicit size lets the body hold zero bytes, because without it libcurl would take the
  // length from the first NUL.
  if (request.body && !request.body->empty()) {
    set(CURLOPT_POSTFIELDS, request.body->data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  set(CURLOPT_WRITEFUNCTION, &CurlHttpClient::writeCallback);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&reply));
  if (request.heedAbort) {
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&reply));
    set(CURLOPT_XFERINFOFUNCTION, &CurlHttpClient::abortCallback);
  }
  set(CURLOPT_NOSIGNAL, 1L);
  if (rc == CURLE_OK) rc = applyContentDecoding(c);
  if (rc == CURLE_OK && request.https) rc = applyHttpsTrust(c, request.caFile);
  set(CURLOPT_CONNECTTIMEOUT, 10L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(transfer_pacing::requestTimeoutMs()));
  // Map options go last, so any option they set replaces the one set above; an earlier failure
  // skips them.
  if (rc != CURLE_OK) return rc;
  return request.options ? applyCurlOptions(c, *request.options) : 0;
}

}  // namespace

int runCurlRequest(const CurlRequest& request, HttpReply& reply) {
  reply.clear();
  int result = 0;
  {
    CurlHandle h;
    // CURLE_FAILED_INIT is 2, and the reply stays cleared.
    if (!h.curl) return CURLE_FAILED_INIT;
    result = configure(h, request, reply);
    if (result == 0) {
      result = curl_easy_perform(h.curl);
      noteConnectOutcome(h.curl, result);
    }
    // Runs after a failed configure or perform too, so whatever arrived is in reply.body.
    reply.gatherBody();
    if (result == 0) {
      long status = 0;
      result = curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &status);
      reply.status = static_cast<int32_t>(status);
    }
    if (result == 0) {
      // For example, a 404 with a body leaves result at HTTP_STATUS_INVALID, keeps the body and
      // leaves bodySize unset.
      if (reply.status == 200 || reply.status == 206) {
        reply.bodySize = static_cast<uint32_t>(reply.body.size());
        if (request.keepCookieList) {
          curl_slist* cookies = nullptr;
          if (curl_easy_getinfo(h.curl, CURLINFO_COOKIELIST, &cookies) == CURLE_OK) CurlCookieList.replace(cookies);
        }
      } else {
        result = OV_ERR::HTTP_STATUS_INVALID;
      }
    }
  }  // libcurl writes the cookie file back when the handle is cleaned up
  if (!request.cookieFile.empty()) protectCookieFile(request.cookieFile);
  return result;
}
