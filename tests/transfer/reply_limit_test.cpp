// Replies gathered in memory are capped: a body that inflates without end or
// never ends stops the request as a write error, its memory is given back,
// and the next request works. A program of its own, so that its peak memory
// is its own.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "raw_http_peer.h"
#include "support/test_env.h"
#include "transfer/curl_http_client.h"
#include "transfer/imp_net_control.h"
#include "transfer/net_util.h"
#include "transfer/setting.h"
#include "transfer/transfer_globals.h"

namespace {

using orvatest::RawHttpPeer;

// A gzip body of `inflated` zero bytes, made a mebibyte at a time.
std::string gzipOfZeros(size_t inflated) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 9, Z_RLE), Z_OK);
  const std::vector<unsigned char> zeros(1 << 20, 0);
  std::vector<unsigned char> out(1 << 16);
  std::string gz;
  for (size_t done = 0; done < inflated;) {
    const size_t n = std::min(zeros.size(), inflated - done);
    done += n;
    z.next_in = const_cast<unsigned char*>(zeros.data());
    z.avail_in = static_cast<uInt>(n);
    const int flush = done == inflated ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      gz.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return gz;
}

long peakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;  // KiB on Linux
}

TEST(ReplyLimit, AGzipBombAndAnEndlessReplyEndAsWriteErrorsInBoundedMemory) {
  RawHttpPeer peer;
  ASSERT_TRUE(peer.start());
  const std::string gz = gzipOfZeros(size_t(1) << 30);  // 1 GiB inflated
  ASSERT_LT(gz.size(), size_t(2) << 20);
  peer.setRawAnswer("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: " +
                    std::to_string(gz.size()) + "\r\nConnection: close\r\n\r\n" + gz);

  // The HTTP client under the server API, the browse facade and the look-ups.
  std::vector<std::string> headers;
  buildRequestHeaders(3, headers);
  {
    CurlHttpClient client;
    std::string reply = "caller's";
    EXPECT_EQ(client.httpPost(peer.url("/bomb"), "a=1", headers, reply), CURLE_WRITE_ERROR);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(LastErrorInfo.code(), CURLE_WRITE_ERROR);
  }
  // The common request of the server API, on the same client.
  std::string apiReply;
  EXPECT_EQ(ImpNetControl::request(peer.url("/bomb"), "a=1", &apiReply), CURLE_WRITE_ERROR);

  // The plain URL requests, against a chunked reply that never ends.
  peer.setEndlessAnswer();
  NetUtil plain;
  std::string reply;
  EXPECT_EQ(plain.get(peer.url("/endless"), "", &reply), CURLE_WRITE_ERROR);
  EXPECT_NE(reply.find("\"errno\":23"), std::string::npos) << reply;

  EXPECT_LT(peakRssMiB(), 600);

  // Nothing is left over: the next requests work.
  peer.setAnswer(200, "{\"result\":\"success\"}");
  EXPECT_EQ(plain.get(peer.url("/after"), "", &reply), 0);
  EXPECT_EQ(reply, "{\"result\":\"success\"}");
  CurlHttpClient client;
  EXPECT_EQ(client.httpPost(peer.url("/after"), "a=1", headers, reply), 0);
}

}  // namespace
