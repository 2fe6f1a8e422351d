#pragma once
// A bare HTTP peer on 127.0.0.1 for tests that must see a request exactly as
// it went over the wire (request line, every header line, body) or that need
// a canned answer: it also serves as an HTTP proxy, since a proxied request
// is just a request with an absolute URL.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvatest {

class RawHttpPeer {
 public:
  RawHttpPeer();
  ~RawHttpPeer();
  RawHttpPeer(const RawHttpPeer&) = delete;
  RawHttpPeer& operator=(const RawHttpPeer&) = delete;

  bool start();
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // The answer to every request: a status and a body (sent with Content-Length
  // and "Connection: close").
  void setAnswer(int status, const std::string& body);
  // The answer as raw bytes (status line, header lines, blank line, body), sent as they are.
  void setRawAnswer(const std::string& bytes);
  // The answer: status 200 with a chunked body that never ends; the peer
  // sends chunks until the client goes away.
  void setEndlessAnswer();
  // Raw requests received so far: head (up to the blank line) and body.
  struct Request {
    std::string head;
    std::string body;
    std::vector<std::string> lines() const;  // head split at CRLF, without the blank line
  };
  std::vector<Request> requests() const;

 private:
  void serve();
  void handle(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex lock_;
  std::string answer_;
  bool endless_ = false;
  std::vector<Request> requests_;
};

}  // namespace orvatest
