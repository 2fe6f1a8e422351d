/*
 * A loopback HTTP peer for tests. start binds port 0 so the kernel picks a free port, reads that
 * port back, and starts a thread running serve. serve takes one connection at a time and passes it
 * to handle, which reads the head and a Content-Length body, logs them, and sends the current
 * answer. The answer text, the endless flag and the request log are shared with the test thread
 * under lock_. The destructor sets stop_, which serve sees within one 100 ms poll, then joins the
 * thread and closes the listening socket.
 */
#include "raw_http_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace orvatest {

// Each peer answers a success JSON body until a setter replaces it.
RawHttpPeer::RawHttpPeer() { setAnswer(200, "{\"result\":\"success\"}"); }

RawHttpPeer::~RawHttpPeer() {
  // stop_ must be set before the join, since serve loops until it sees the flag.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

bool RawHttpPeer::start() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 leaves the choice of a free port to the kernel; getsockname reads it back below.
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return false;
  // Up to 8 connections can wait in the backlog while one is being handled.
  if (::listen(listenFd_, 8) != 0) return false;
  socklen_t len = sizeof(addr);
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The thread starts only after listenFd_ and port_ are set, because serve reads listenFd_ right
  // away.
  thread_ = std::thread([this] { serve(); });
  return true;
}

void RawHttpPeer::setAnswer(int status, const std::string& body) {
  std::lock_guard<std::mutex> hold(lock_);
  // The status text is always "X"; the Content-Length is the body's byte count, so a 20-byte body
  // gets "Content-Length: 20".
  answer_ = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  // Setting a fixed answer turns off any endless answer set earlier.
  endless_ = false;
}

void RawHttpPeer::setRawAnswer(const std::string& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  answer_ = bytes;
  endless_ = false;
}

void RawHttpPeer::setEndlessAnswer() {
  std::lock_guard<std::mutex> hold(lock_);
  answer_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  endless_ = true;
}

std::vector<RawHttpPeer::Request> RawHttpPeer::requests() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

// Empty pieces are skipped, so a head such as "GET / HTTP/1.1\r\nHost: h\r\n" gives two lines and
// no blank one.
std::vector<std::string> RawHttpPeer::Request::lines() const {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    if (end > pos) out.push_back(head.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

void RawHttpPeer::serve() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 100 ms timeout lets the loop notice stop_ even when no client connects.
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Connections are served one after another, so a second client waits until the first is
    // closed.
    handle(fd);
    ::close(fd);
  }
}

void RawHttpPeer::handle(int fd) {
  std::string data;
  char buf[8192];
  size_t headEnd = std::string::npos;
  size_t need = 0;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    // A client silent for 5 seconds is dropped without its request being logged.
    if (::poll(&p, 1, 5000) <= 0) return;
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) return;
    data.append(buf, static_cast<size_t>(n));
    if (headEnd == std::string::npos) {
      headEnd = data.find("\r\n\r\n");
      if (headEnd == std::string::npos) continue;
      const size_t cl = data.find("Content-Length: ");
      // Only an exact "Content-Length: " inside the head counts; in every other case need stays 0
      // and no body is read.
      if (cl != std::string::npos && cl < headEnd) need = std::strtoul(data.c_str() + cl + 16, nullptr, 10);
    }
    // Reading stops once the head, the blank line and need body bytes are in.
    if (data.size() >= headEnd + 4 + need) break;
  }
  std::string answer;
  bool endless = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The head keeps the CRLF of its last header line, and the body is cut to exactly need bytes.
    requests_.push_back({data.substr(0, headEnd + 2), data.substr(headEnd + 4, need)});
    // A copy is taken under the lock so that a setter called during sending cannot change the
    // bytes in flight.
    answer = answer_;
    endless = endless_;
  }
  auto sendAll = [fd](const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a closed client into an error instead of SIGPIPE.
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  };
  if (!sendAll(answer) || !endless) return;
  // Each chunk carries 0x10000 bytes, which is "10000" in hex as the chunk size line states.
  const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
  // Chunks go out until the peer is stopped or a send fails because the client has gone.
  while (!stop_ && sendAll(chunk)) {
  }
}

}  // namespace orvatest
