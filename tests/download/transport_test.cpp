// The download transport against the test server: request bodies, the
// shared counter, refused bodies, and the stops.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "download_env.h"
#include "platform/clock.h"
#include "transfer/curl_download.h"
#include "transfer/download_errors.h"
#include "transfer/transfer_globals.h"

namespace {

// Each test starts with a logged-in session and an empty report list.
class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.start());
    dltest1::clearReports();
  }

  // A progress record and request for the whole file into `buffer`.
  void prepare(int64_t fileId, std::vector<unsigned char>& buffer) {
    progress.fileId = fileId;
    progress.fileSize = static_cast<int64_t>(buffer.size());
    progress.localPath = "/sync/x";
    progress.running = run;
    progress.callback = &dltest1::recordReport;
    progress.context = 3;
    // The download writes at `writePos` and advances it, so callers reset it before reusing the
    // buffer.
    request.buffer = request.writePos = buffer.data();
    request.bufferSize = static_cast<uint32_t>(buffer.size());
    request.fileSize = progress.fileSize;
    request.running = run;
    // The request counts into the same counter the progress texts read, which lets the transport
    // cap it at the file size.
    request.counter = progress.nowSize;
  }

  dltest1::ServerSession session;
  RunFlag run = std::make_shared<std::atomic<bool>>(true);
  DownloadProgress progress;
  DownloadRequest request;
  CurlDownload transport;
};

// The default mode posts fileid and version=head to "/files/data". Mode "block" posts fileid and
// `serverIndex` as "index" to "/blocks/data", and the session cookie is sent with the request.
TEST_F(Transport, PostsTheWholeFileAndTheBlockForms) {
  std::vector<unsigned char> buffer(64);
  prepare(42, buffer);
  int err = -1;
  transport.download(progress, request, &err);
  progress.mode = "block";
  request.serverIndex = 7;
  // The first call may have advanced `writePos`, so it is reset to the buffer start.
  request.writePos = buffer.data();
  transport.download(progress, request, &err);

  auto files = session.server.requests("/files/data");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].fields, (std::map<std::string, std::string>{{"fileid", "42"}, {"version", "head"}}));
  EXPECT_TRUE(files[0].sessionValid);
  auto blocks = session.server.requests("/blocks/data");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].fields, (std::map<std::string, std::string>{{"fileid", "42"}, {"index", "7"}}));
}

TEST_F(Transport, FetchesIntoTheBufferAndCapsTheCounter) {
  const std::string bytes = dltest1::makeBytes(5000);
  int64_t id = session.server.putFile(session.user, "/a.bin", bytes);
  std::vector<unsigned char> buffer(bytes.size());
  prepare(id, buffer);
  int err = -1;
  ASSERT_TRUE(transport.download(progress, request, &err));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), bytes);
  // After a full read, `writePos` points one past the last byte.
  EXPECT_EQ(request.writePos, buffer.data() + buffer.size());
  EXPECT_EQ(progress.nowSize->load(), 5000);
  // The same bytes once more: the shared counter stays at the file size.
  request.writePos = buffer.data();
  ASSERT_TRUE(transport.download(progress, request, &err));
  EXPECT_EQ(progress.nowSize->load(), 5000);
  // The first progress call reports at once: the texts are "loading" ones.
  for (const auto& r : dltest1::reports()) {
    EXPECT_EQ(r.json["state"].asString(), "loading");
    EXPECT_EQ(r.context, 3);
    EXPECT_LE(r.json["now_size"].asInt64(), 5000);
  }
}

// A 404 with a body and a body larger than the buffer end in CURLE_WRITE_ERROR, and a dropped
// connection ends in CURLE_GOT_NOTHING. For the oversize case the buffer may be partly filled, so
// only the other cases require it untouched. In every case `writePos` stays inside the buffer.
TEST_F(Transport, RefusedRepliesLeaveTheBufferAlone) {
  const std::string bytes = dltest1::makeBytes(3000);
  int64_t id = session.server.putFile(session.user, "/b.bin", bytes);
  struct Case {
    const char* name;
    testserver::FaultKind kind;
    int value;
    size_t bufferSize;
    int expected;
  } cases[] = {
      {"status 404 with a body", testserver::FaultKind::Status, 404, 3000, CURLE_WRITE_ERROR},
      {"more bytes than the buffer", testserver::FaultKind::Delay, 0, 2000, CURLE_WRITE_ERROR},
      {"connection dropped", testserver::FaultKind::Drop, 0, 3000, CURLE_GOT_NOTHING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.server.clearFaults();
    session.server.armFault({c.kind, "/files/data", c.value, 1, "", ""});
    std::vector<unsigned char> buffer(c.bufferSize, 0xAA);
    // Fresh records for each case, so neither the counter nor `writePos` carries over from the
    // last one.
    progress = DownloadProgress();
    request = DownloadRequest();
    prepare(id, buffer);
    int err = 0;
    EXPECT_FALSE(transport.download(progress, request, &err));
    EXPECT_EQ(err, c.expected);
    if (c.kind != testserver::FaultKind::Delay) {
      EXPECT_EQ(std::vector<unsigned char>(c.bufferSize, 0xAA), buffer);
    }
    EXPECT_LE(request.writePos, buffer.data() + buffer.size());
  }
}

// With the run flag already cleared, the transfer ends with CURLE_ABORTED_BY_CALLBACK before any
// progress text is sent.
TEST_F(Transport, ClearedRunFlagEndsWithoutText) {
  int64_t id = session.server.putFile(session.user, "/c.bin", dltest1::makeBytes(100));
  std::vector<unsigned char> buffer(100);
  prepare(id, buffer);
  run->store(false);
  int err = 0;
  EXPECT_FALSE(transport.download(progress, request, &err));
  EXPECT_EQ(err, CURLE_ABORTED_BY_CALLBACK);
  EXPECT_TRUE(dltest1::reports().empty());
}

// The server holds its answer for 4000 ms, and the global stop flag is set from another thread
// after 300 ms. The transfer must end within 3500 ms with the callback abort code.
TEST_F(Transport, StopFlagEndsARunningTransfer) {
  int64_t id = session.server.putFile(session.user, "/d.bin", dltest1::makeBytes(100));
  session.server.armFault({testserver::FaultKind::Delay, "/files/data", 4000, 1, "", ""});
  std::vector<unsigned char> buffer(100);
  prepare(id, buffer);
  std::thread stopper([] {
    platform::sleepMs(300);
    networkStopFlag = true;
  });
  int err = 0;
  uint64_t started = platform::tickCountMs();
  EXPECT_FALSE(transport.download(progress, request, &err));
  stopper.join();
  // The global is cleared after the join, so later tests are not stopped.
  networkStopFlag = false;
  EXPECT_EQ(err, CURLE_ABORTED_BY_CALLBACK);
  EXPECT_LT(platform::tickCountMs() - started, 3500u);  // before the server answers
}

}  // namespace
