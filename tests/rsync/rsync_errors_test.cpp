// Refused signatures, damaged streams, the stop flag and the job loop's own
// checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "rsync_test_util.h"
#include "testserver/sums.h"
#include "transfer/rsync/rsync.h"

namespace {

using orvatest::readFile;
using orvatest::writeFile;
using rsynctest::wide;

// Fixture whose TearDown clears the process-wide stop flag, so a test that sets it, or fails while
// it is set, cannot make a later test's jobs end with 107.
class RsyncErrors : public ::testing::Test {
 protected:
  void TearDown() override { set_rsync_stop_flag(0); }
};

// Builds a one-block signature JSON; the block size goes in without quotes, so callers can pass
// "0", "-4" or a quoted string to reach the size checks, while weak and md5 are always quoted.
std::string oneBlock(const std::string& weak, const std::string& md5, const std::string& size = "4") {
  return "{\"blocksize\":" + size + ",\"blockinfo\":[{\"index\":0,\"adler32\":\"" + weak + "\",\"md5\":\"" + md5 +
         "\"}]}";
}

// Each weak-sum text is loaded with a 32-digit md5: "0000abcd" gives 0xABCD, odd or over-long
// texts are refused with 107, and "zz" and "" still load with the weak sums listed.
TEST_F(RsyncErrors, WeakSumTextsAndTheLoad) {
  const std::string md5(32, '0');
  const struct {
    const char* text;
    int rc;
    uint32_t weak;
  } cases[] = {
      {"0000abcd", 0, 0xABCDu}, {"abc", 107, 0}, {"123456789a", 107, 0}, {"zz", 0, 0xFFFFFFFFu}, {"", 0, 0},
  };
  // Even a refused load leaves a signature behind (checked below), so every pass frees it, and
  // jsonsig_free sets the pointer back to null.
  for (const auto& c : cases) {
    jsonsig_t* sig = nullptr;
    EXPECT_EQ(jsonsig_load(oneBlock(c.text, md5).c_str(), &sig), c.rc) << c.text;
    ASSERT_NE(sig, nullptr);
    if (c.rc == 0) {
      EXPECT_EQ(sig->count, 1);
      EXPECT_EQ(sig->block_len, 4);
      // Block numbers are 1-based: the JSON index 0 becomes i == 1.
      EXPECT_EQ(sig->blocks[0].i, 1);
      EXPECT_EQ(sig->blocks[0].weak_sum, c.weak) << c.text;
    }
    jsonsig_free(&sig);
    EXPECT_EQ(sig, nullptr);
  }
  char hex[9];
  // Eight zero-padded lowercase digits plus the terminator, hence the 9-byte buffer.
  u32_to_hex(0x1F, hex);
  EXPECT_STREQ(hex, "0000001f");
  unsigned char bytes[16] = {0x00, 0xAB, 0xCD, 0xEF, 0x10};
  char md5hex[33];
  // The 11 bytes not listed in the initialiser are zero, so every digit after "10" is 0.
  md5_to_hex(bytes, md5hex);
  EXPECT_STREQ(md5hex, "00abcdef100000000000000000000000");
}

// Syntax and shape errors give 107, while a block size that is zero, negative or a string gives
// 108.
TEST_F(RsyncErrors, RefusedSignatures) {
  const std::string md5(32, 'a');
  const struct {
    const char* what;
    std::string json;
    int rc;
  } cases[] = {
      {"not JSON", "{\"blocksize\":", 107},
      {"no blockinfo", "{\"blocksize\":4}", 107},
      {"element without index", "{\"blocksize\":4,\"blockinfo\":[{\"adler32\":\"00\",\"md5\":\"" + md5 + "\"}]}", 107},
      {"numeric adler32", "{\"blocksize\":4,\"blockinfo\":[{\"index\":0,\"adler32\":5,\"md5\":\"" + md5 + "\"}]}",
       107},
      {"odd md5", oneBlock("00", std::string(31, 'a')), 107},
      {"md5 of 34 digits", oneBlock("00", std::string(34, 'a')), 107},
      {"blocksize 0", oneBlock("00", md5, "0"), 108},
      {"blocksize -4", oneBlock("00", md5, "-4"), 108},
      {"blocksize as text", oneBlock("00", md5, "\"262144\""), 108},
  };
  // A refused load may still leave a signature, so each case frees it.
  for (const auto& c : cases) {
    jsonsig_t* sig = nullptr;
    EXPECT_EQ(jsonsig_load(c.json.c_str(), &sig), c.rc) << c.what;
    jsonsig_free(&sig);
  }
  // Member names are matched without regard to case; a short "md5" never
  // keeps the previous block's bytes.
  jsonsig_t* sig = nullptr;
  const std::string json = "{\"BlockSize\":4,\"BLOCKINFO\":[{\"Index\":0,\"ADLER32\":\"01\",\"Md5\":\"" +
                           std::string(32, 'f') + "\"},{\"index\":1,\"adler32\":\"02\",\"md5\":\"ab\"}]}";
  ASSERT_EQ(jsonsig_load(json.c_str(), &sig), 0);
  ASSERT_EQ(sig->count, 2);
  // Only the first of the 16 expected bytes is 0xAB, so the two-digit md5 fills one byte and
  // zeroes the other fifteen.
  const unsigned char second[16] = {0xAB};
  EXPECT_EQ(memcmp(sig->blocks[1].strong_sum, second, 16), 0);
  // The second JSON index, 1, becomes i == 2.
  EXPECT_EQ(sig->blocks[1].i, 2);
  jsonsig_free(&sig);

  // The file operations refuse what the load refuses.
  orvatest::TempDir dir("refused");
  writeFile(dir / "new", "abcdabcd");
  // The quoted block size that makes the load return 108 makes the delta return 107.
  EXPECT_EQ(file_jsonsig_delta(oneBlock("00", md5, "\"4\"").c_str(), wide(dir / "new").c_str(),
                               wide(dir / "delta").c_str()),
            107);
}

TEST_F(RsyncErrors, DamagedDeltasAndBlockDeltaFiles) {
  // Captures the "rdiff" log so the magic-number message can be matched below.
  orvatest::LogTail logs("rdiff");
  orvatest::TempDir dir("damaged");
  const std::string json = rsynctest::signatureJson("abcdwxyz", 4);
  // Writes the given bytes as the delta and converts it against the two-block signature of
  // "abcdwxyz", returning the conversion's code.
  auto convert = [&](const std::string& delta) {
    writeFile(dir / "delta", delta);
    return file_jsonsig_block_delta(json.c_str(), wide(dir / "delta").c_str(), wide(dir / "bd").c_str());
  };
  // A stream opening with the signature magic instead of the delta magic is 104, and the log names
  // both values.
  EXPECT_EQ(convert(std::string("\x72\x73\x01\x36\x00", 5)), 104);
  EXPECT_NE(logs.text().find("librsync: ERROR: (librsync) got magic number 0x72730136 rather than expected value "
                            "0x72730236\n"),
            std::string::npos)
      << logs.text();
  EXPECT_EQ(convert(std::string("\x72\x73\x02\x36\x55", 5)), 106);                  // reserved command
  EXPECT_EQ(convert(std::string("\x72\x73\x02\x36\x45\x08\x04\x00", 8)), 106);      // copy past the blocks
  // In this conversion a literal cut short reports 100, where rs_patch_file reports 103 for the
  // same damage.
  EXPECT_EQ(convert(std::string("\x72\x73\x02\x36\x41\x09QQ", 8)), 100);            // literal cut short
  // The fixture delta from the pipeline test converts cleanly, so each failure above comes from
  // its damaged bytes alone.
  EXPECT_EQ(convert(std::string("\x72\x73\x02\x36\x45\x00\x04\x41\x02QQ\x00", 12)), 0);

  file_blocks* list = nullptr;
  // The eight header bytes of the FixtureBytes block-delta file announce two records, but only 41
  // bytes follow, the size of one record as that test's record lambda builds it (8+4+16+1+11+1).
  writeFile(dir / "bd", std::string("\x04\0\0\0\x02\0\0\0", 8) + std::string(41, '\0'));  // one record missing
  EXPECT_EQ(file_block_delta_list(wide(dir / "bd").c_str(), &list), 100);
  EXPECT_NE(list, nullptr);  // the partial list is the caller's to free
  file_blocks_free(&list);

  // A file_blocks holding only the value 4 and a null pointer is stream corrupt (106); a null
  // pointer instead of a list is 108.
  file_blocks none = {4, 0, nullptr};
  block_list* out = nullptr;
  EXPECT_EQ(file_blocks_to_block_list(&none, &out), 106);
  // Freeing is safe here whatever the failed call left in out, and the test relies on that.
  block_list_free(&out);
  EXPECT_EQ(file_blocks_to_block_list(nullptr, &out), 108);
}

TEST_F(RsyncErrors, StopFlagBeforeAndDuringADelta) {
  orvatest::TempDir dir("stop");
  const std::string basis = rsynctest::randomBytes(8192, 1);
  const std::string json = rsynctest::signatureJson(basis, 1024);
  writeFile(dir / "new", basis);

  // With the flag already set, both the whole delta and a bare load end with 107.
  set_rsync_stop_flag(1);
  EXPECT_EQ(file_jsonsig_delta(json.c_str(), wide(dir / "new").c_str(), wide(dir / "delta").c_str()), 107);
  jsonsig_t* sig = nullptr;
  EXPECT_EQ(jsonsig_load(json.c_str(), &sig), 107);
  jsonsig_free(&sig);
  set_rsync_stop_flag(0);

  // During: the new file is a pipe; the flag is set while the delta is
  // reading it, and more data follows, so the job must test it again.
  signal(SIGPIPE, SIG_IGN);
  const std::string fifo = dir / "pipe";
  // The delta's input is a named pipe, so the reader blocks until the writer thread sends data.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // open blocks until the delta opens the pipe for reading; after 1 MiB the flag is set and up to
  // four more MiB follow, and a failed write ends the loop so the thread can finish once the
  // reader has gone.
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::string chunk = rsynctest::randomBytes(1 << 20, 2);
    if (write(fd, chunk.data(), chunk.size()) < 0) {
    }
    set_rsync_stop_flag(1);
    for (int k = 0; k < 4; k++) {
      if (write(fd, chunk.data(), chunk.size()) < 0) break;
    }
    close(fd);
  });
  // Returns 107 only if the job checks the flag again after it started reading.
  EXPECT_EQ(file_jsonsig_delta(json.c_str(), wide(fifo).c_str(), wide(dir / "delta").c_str()), 107);
  // Joined after the delta returns, so the writer cannot outlive the fifo and dir it refers to.
  writer.join();
}

// A state that returns RSYNC_BLOCKED without touching the stream, so each pass leaves the buffer
// counts unchanged.
int untouchedState(rs_job_t*) { return RSYNC_BLOCKED; }

TEST_F(RsyncErrors, JobLoopChecks) {
  orvatest::LogTail logs("rdiff");
  unsigned char in[16] = {1, 2, 3}, out[16];
  auto stream = [&] {
    rs_stream_t s = {};
    s.next_in = in;
    s.avail_in = sizeof in;
    s.next_out = out;
    s.avail_out = sizeof out;
    return s;
  };
  // With 16 bytes in and 16 bytes of room out and nothing consumed, the loop gives up with 107 and
  // logs all four counts.
  rs_job_t* job = rs_job_create("idle", untouchedState);
  rs_stream_t s = stream();
  EXPECT_EQ(rs_job_iter(job, &s), 107);
  EXPECT_NE(logs.text().find("internal error: job made no progress [orig_in=16, orig_out=16, final_in=16, "
                            "final_out=16]"),
            std::string::npos)
      << logs.text();
  // A null stream is refused with 108 before any state runs.
  EXPECT_EQ(rs_job_iter(job, nullptr), 108);
  rs_job_destroy(job);

  // A stop seen at the top of the loop runs no state and logs no failure.
  rs_signature_t sig = {};
  // A signature with no blocks, only a block length and a strong-sum length, is enough to build an
  // index and a delta job.
  sig.block_len = 4;
  sig.strong_sum_len = 16;
  ASSERT_EQ(rs_build_block_index(&sig), 0);
  job = rs_delta_job(&sig);
  ASSERT_NE(job, nullptr);
  set_rsync_stop_flag(1);
  s = stream();
  EXPECT_EQ(rs_job_iter(job, &s), 107);
  // All 16 output bytes are still free, so the stop came before the first state wrote anything.
  EXPECT_EQ(s.avail_out, sizeof out);  // not even the magic was written
  EXPECT_EQ(logs.text().find("job failed"), std::string::npos);
  rs_job_destroy(job);
  // The index table built by rs_build_block_index is released here with plain free, since sig
  // lives on the stack.
  free(sig.tag_table);

  // A strong-sum length of 17 makes rs_delta_job return null, and a null signature makes
  // rs_delta_files return 108.
  sig.strong_sum_len = 17;
  EXPECT_EQ(rs_delta_job(&sig), nullptr);
  EXPECT_EQ(rs_delta_files(nullptr, stdin, stdout, nullptr), 108);
}

// A signature of block length 0 reaches the delta job only when given to it
// directly; the new file then goes out as literals only.
TEST_F(RsyncErrors, SlackDeltaWithoutBlocks) {
  orvatest::TempDir dir("slack");
  const std::string fresh = rsynctest::randomBytes(300000, 4);
  writeFile(dir / "new", fresh);
  // Block length stays 0 and no block index is built; the signature goes straight to
  // rs_delta_files.
  rs_signature_t sig = {};
  sig.strong_sum_len = 16;
  FILE* in = fopen((dir / "new").c_str(), "rb");
  FILE* out = fopen((dir / "delta").c_str(), "wb");
  rs_job_stats stats = {};
  EXPECT_EQ(rs_delta_files(&sig, in, out, &stats), 0);
  fclose(in);
  fclose(out);
  std::vector<rsynctest::DeltaCmd> cmds;
  ASSERT_TRUE(rsynctest::parseDelta(readFile(dir / "delta"), &cmds));
  uint64_t literal = 0;
  // Every command must be a literal, and their lengths, summed over however many literal commands
  // there are, must equal the whole file.
  for (const auto& c : cmds) {
    EXPECT_EQ(c.kind, 'L');
    literal += c.a;
  }
  EXPECT_EQ(literal, fresh.size());
  EXPECT_EQ(stats.lit_bytes, (int64_t)fresh.size());
}

TEST_F(RsyncErrors, ResultTextsAndFileHelpers) {
  const struct {
    int code;
    const char* text;
  } texts[] = {
      {0, "OK"}, {1, "blocked waiting for input or output buffers"}, {2, "still running"}, {100, "IO error"},
      {101, "bad command line syntax"}, {102, "out of memory"}, {103, "unexpected end of input"},
      {104, "bad magic number at start of stream"}, {105, "unimplemented case"}, {106, "stream corrupt"},
      {107, "library internal error"}, {108, "unexplained problem"}, {999, "unexplained problem"},
  };
  // Any code outside the table, such as 999, falls back to the text for 108.
  for (const auto& t : texts) EXPECT_STREQ(rs_result_text(t.code), t.text) << t.code;

  orvatest::LogTail logs("rdiff");
  // "-" maps to stdin for read modes and to stdout for write modes, in both the narrow and the
  // wide open calls.
  EXPECT_EQ(rs_file_open_a("-", "rb"), stdin);
  EXPECT_EQ(rs_file_open_a("-", "wb"), stdout);
  EXPECT_EQ(rs_file_open_w(L"-", L"wb"), stdout);
  // Releasing the standard streams reports 0, while a null file is 100.
  EXPECT_EQ(rs_file_release(stdin), 0);
  EXPECT_EQ(rs_file_release(stdout), 0);
  EXPECT_EQ(rs_file_release(nullptr), 100);
  EXPECT_EQ(rs_file_open_a("missing/file", "rb"), nullptr);
  // Exact equality: the failed open logs this one line, with the system's own ENOENT text, and
  // nothing else.
  EXPECT_EQ(logs.text(), "librsync: ERROR: (librsync) Error opening \"missing/file\" for read: " +
                            std::string(strerror(ENOENT)) + "\n");
}

}  // namespace
