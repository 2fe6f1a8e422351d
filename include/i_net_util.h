#pragma once
// Plain URL requests of the transfer library: a request to a full URL of the
// caller's making, with the session cookies, the user's proxy and speed
// settings and the common reply check. Created by createINetUtil and
// destroyed only by releaseINetUtil (exports of libOV_Transfer.so).
//
// The virtual operations are the interface's slots, in slot order; do not
// reorder, insert or remove any. There is no virtual destructor.
//
// The four requests return 0 with the server's reply body in *reply, or the
// failure code with *reply = {"errno":code,"msg":message,"result":"failure"}:
// libcurl's code for a transport failure, 7502 for a status other than 200
// and 206, or the reply check's code (the server's "errno", 7303, 7304) for a
// reply that reports failure. Hand every filled reply back through freeString.
#include <string>

class INetUtil {
 public:
  // slot 0: the cookie text sent with each request while a cookie file is
  // set; a non-empty text also moves an existing cookie file to the trash.
  virtual void setCookie(const std::string& cookie) = 0;
  // slot 1: the file of libcurl's cookie engine (UTF-8 path); a non-empty
  // path empties the cookie text.
  virtual void setCookieFile(const std::string& path) = 0;
  // slot 2: POST of params as the form body.
  virtual int httpPost(const std::string& url, const std::string& params, std::string* reply) = 0;
  // slot 3: GET of url + "?" + params ("&" when url already holds a query).
  virtual int httpGet(const std::string& url, const std::string& params, std::string* reply) = 0;
  // slot 4: POST over https; the url is used as given. caFile empty: the default trust store.
  virtual int httpsPost(const std::string& url, const std::string& params, std::string* reply,
                        const std::string& caFile) = 0;
  // slot 5: GET over https.
  virtual int httpsGet(const std::string& url, const std::string& params, std::string* reply,
                       const std::string& caFile) = 0;
  // slot 6: releases a text this library filled and leaves it empty.
  virtual void freeString(std::string* text) = 0;

 protected:
  ~INetUtil() = default;
};

// Exports of libOV_Transfer.so, resolved by name.
extern "C" {
typedef INetUtil* (*CreateINetUtilFn)();
typedef void (*ReleaseINetUtilFn)();
}
