// The signature, load and patch jobs on real files: signature -> delta ->
// patch rebuilds the new file; the signature job writes what the upload
// path's block list gives; hostile deltas and signatures end with their code
// and leave no output behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "rsync_test_util.h"
#include "transfer/rsync/rsync.h"
#include "transfer/upload_file.h"

namespace {

using orvatest::exists;
using orvatest::readFile;
using orvatest::writeFile;
using rsynctest::randomBytes;

// Encodes value in width bytes through rs_netint_bytes, most significant byte first, as
// kDeltaMagic matching "\x72\x73\x02\x36" in the pipeline test shows.
std::string be(uint64_t value, int width) {
  std::string out(width, '\0');
  rs_netint_bytes(value, width, reinterpret_cast<unsigned char*>(&out[0]));
  return out;
}

// The four bytes every delta starts with, as the pipeline test's expected deltas show.
const std::string kDeltaMagic = be(0x72730236, 4);

// Lists a folder's entries, leaving out "." and ".."; a folder that cannot be opened gives an
// empty set.
std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// Returns a copy of s with erase bytes at at replaced by insert.
std::string edit(std::string s, size_t at, size_t erase, const std::string& insert) {
  return s.replace(at, erase, insert);
}

// Collects the engine log through LogDir and clears the stop flag after every test.
class RsyncJobs : public ::testing::Test {
 protected:
  void TearDown() override { set_rsync_stop_flag(0); }
  rsynctest::LogDir logs;
  orvatest::TempDir dir{"jobs"};
};

TEST_F(RsyncJobs, SignatureDeltaPatchRebuildsTheNewFile) {
  // Runs every case at two block sizes; five is 5.5 blocks at either size, so its last block is
  // short.
  for (const int B : {262144, 64}) {
    const std::string five = randomBytes(5 * B + B / 2, 7);
    const struct {
      const char* name;
      std::string basis, fresh;
      bool same;
    } cases[] = {
        {"both empty", "", "", true},
        {"1 byte", "a", "a", true},
        {"1 byte changed", "a", "b", false},
        {"one block less one byte", five.substr(0, B - 1), five.substr(0, B - 1), true},
        {"one block", five.substr(0, B), five.substr(0, B), true},
        {"one block and one byte", five.substr(0, B + 1), five.substr(0, B + 1), true},
        {"edited at the start", five, edit(five, 0, 3, "xyz"), false},
        {"edited in the middle", five, edit(five, five.size() / 2, 5, "12345"), false},
        {"edited at the end", five, edit(five, five.size() - 2, 2, "!!"), false},
        {"bytes inserted at the start", five, "inserted" + five, false},
        {"truncated", five, five.substr(0, 2 * B + 7), false},
        {"unrelated", five, randomBytes(five.size(), 8), false},
        {"empty basis", "", five, false},
        {"empty new file", five, "", false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(B));
      writeFile(dir / "basis", c.basis);
      writeFile(dir / "new", c.fresh);
      ASSERT_EQ(rs_signature_file((dir / "basis").c_str(), (dir / "sig").c_str(), B, 16, nullptr), 0);
      ASSERT_EQ(rs_delta_file((dir / "sig").c_str(), (dir / "new").c_str(), (dir / "delta").c_str(), nullptr), 0);
      rs_job_stats stats;
      ASSERT_EQ(rs_patch_file((dir / "basis").c_str(), (dir / "delta").c_str(), (dir / "rebuilt").c_str(), &stats),
                0);
      EXPECT_TRUE(readFile(dir / "rebuilt") == c.fresh) << "rebuilt file differs";
      // Copied and literal bytes together must add up to the new file, including 0 for the empty
      // cases.
      EXPECT_EQ(stats.copy_bytes + stats.lit_bytes, (int64_t)c.fresh.size());
      std::vector<rsynctest::DeltaCmd> cmds;
      ASSERT_TRUE(rsynctest::parseDelta(readFile(dir / "delta"), &cmds));
      // An unchanged file is one copy of the whole basis.
      if (c.same && !c.fresh.empty()) {
        ASSERT_EQ(cmds.size(), 1u);
        EXPECT_EQ(cmds[0].kind, 'C');
        EXPECT_EQ(cmds[0].b, c.fresh.size());
      }
    }
  }
  // Not one log line is written across both block sizes and all cases.
  EXPECT_EQ(logs.log(), "");
}

// One format, one writer: the upload path's block list of a file, written as
// a signature file, is the signature job's output for that file, but for the
// short last block, which the upload path leaves out.
TEST_F(RsyncJobs, SignatureJobWritesTheUploadPathsBlockList) {
  const int B = 1000;
  // Sizes sit around block boundaries: empty, one byte, one block less or more one byte, whole
  // blocks and a short tail.
  for (const size_t size : {size_t(0), size_t(1), size_t(B - 1), size_t(B), size_t(B + 1), size_t(5 * B),
                            size_t(5 * B + 500)}) {
    SCOPED_TRACE(size);
    const std::string bytes = randomBytes(size, (uint32_t)size);
    writeFile(dir / "f", bytes);
    ASSERT_EQ(rs_signature_file((dir / "f").c_str(), (dir / "sig").c_str(), B, 16, nullptr), 0);
    const std::string job = readFile(dir / "sig");
    const size_t whole = size / B;
    // One block per whole block plus one for a tail; for 5500 bytes that is 5 + 1 blocks, 12 + 20
    // * 6 = 132 bytes.
    ASSERT_EQ(job.size(), 12 + 20 * (whole + (size % B ? 1 : 0)));

    std::string reply = rsynctest::signatureJson(bytes, B);
    // Inserts a success result right after the opening brace, so the JSON reads as a reply
    // makeSignatureJson takes.
    reply.insert(1, "\"result\":\"success\",");
    std::string json;
    CUploadFile().makeSignatureJson(reply, json);
    ASSERT_EQ(file_jsonsig_signature(json.c_str(), rsynctest::wide(dir / "json_sig").c_str()), 0);
    // The JSON path leaves out the short block, so it must match the job's output cut after the
    // whole blocks: 12 + 100 = 112 bytes for 5500.
    EXPECT_TRUE(readFile(dir / "json_sig") == job.substr(0, 12 + 20 * whole));

    FILE* f = fopen((dir / "sig").c_str(), "rb");
    rs_signature_t* sig = nullptr;
    ASSERT_EQ(rs_loadsig_files(f, &sig, nullptr), 0);
    fclose(f);
    ASSERT_NE(sig, nullptr);
    jsonsig_t* js = nullptr;
    ASSERT_EQ(jsonsig_load(json.c_str(), &js), 0);
    EXPECT_EQ(sig->block_len, B);
    EXPECT_EQ(sig->strong_sum_len, 16);
    ASSERT_EQ(sig->count, (int32_t)(whole + (size % B ? 1 : 0)));
    // Runs over the JSON's whole blocks only; the job's signature may hold one more, the short
    // tail.
    for (int32_t k = 0; k < js->count; k++) {
      EXPECT_EQ(sig->block_sigs[k].i, k + 1);
      EXPECT_EQ(sig->block_sigs[k].weak_sum, js->blocks[k].weak_sum);
      EXPECT_EQ(memcmp(sig->block_sigs[k].strong_sum, js->blocks[k].strong_sum, 16), 0);
    }
    jsonsig_free(&js);
    rs_signature_free(sig);
  }
}

TEST_F(RsyncJobs, HostileDeltasEndWithTheirCodeAndWriteNoTarget) {
  const std::string basis = randomBytes(1000, 3);
  writeFile(dir / "basis", basis);
  auto patch = [&](const std::string& delta) {
    writeFile(dir / "delta", delta);
    return rs_patch_file((dir / "basis").c_str(), (dir / "delta").c_str(), (dir / "target").c_str(), nullptr);
  };
  // Eight 0xFF bytes, which the engine reads as -1, as the logged "invalid length=-1" shows.
  const std::string minus1 = be(UINT64_MAX, 8);
  const struct {
    const char* name;
    std::string delta;
    int rc;
  } cases[] = {
      {"empty", "", 103},
      {"bad magic", be(0x72730136, 4) + '\0', 104},
      {"copy past the basis end", kDeltaMagic + "\x49" + be(1000, 2) + be(10, 1) + '\0', 103},
      {"copy over the basis end", kDeltaMagic + "\x49" + be(990, 2) + be(20, 1) + '\0', 103},
      {"copy of a huge length", kDeltaMagic + "\x48" + be(0, 1) + be(1ull << 62, 8) + '\0', 103},
      {"copy of a negative length", kDeltaMagic + "\x48" + be(0, 1) + minus1 + '\0', 106},
      {"copy from a negative position", kDeltaMagic + "\x51" + minus1 + be(1, 1) + '\0', 106},
      {"literal of a negative length", kDeltaMagic + "\x44" + minus1 + "abc" + '\0', 106},
      {"literal longer than a literal run", kDeltaMagic + "\x43" + be(262145, 4) + std::string(262145, 'x') + '\0',
       106},
      {"literal of a huge length", kDeltaMagic + "\x43" + be(0xFFFFFFFFu, 4) + "abc", 106},
      {"literal cut short", kDeltaMagic + "\x41" + be(10, 1) + "abcde", 103},
      {"reserved command", kDeltaMagic + "\x55", 106},
      {"no END", kDeltaMagic + "\x02" + "ab", 103},
  };
  // After each failure only basis and delta remain, so no partial target is left behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(patch(c.delta), c.rc);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"basis", "delta"})) << "an output was left";
  }

  // A valid delta cut after each of its bytes is a stream that ended early.
  const std::string good =
      kDeltaMagic + "\x41" + be(3, 1) + "abc" + "\x45" + be(10, 1) + be(20, 1) + "\x02" + "xy" + '\0';
  ASSERT_EQ(patch(good), 0);
  EXPECT_TRUE(readFile(dir / "target") == "abc" + basis.substr(10, 20) + "xy");
  // Every strict prefix, the empty one included, is 103 and leaves the earlier good target exactly
  // as it was.
  for (size_t cut = 0; cut < good.size(); cut++) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(patch(good.substr(0, cut)), 103);
    EXPECT_EQ(readFile(dir / "target"), "abc" + basis.substr(10, 20) + "xy") << "the old target was touched";
  }
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"basis", "delta", "target"}));

  // The stop flag turns even the good delta into 107; it is cleared at once so the later checks
  // run unflagged.
  set_rsync_stop_flag(1);
  EXPECT_EQ(patch(good), 107);
  set_rsync_stop_flag(0);
  // These lines come from earlier cases: the negative copy length, the patch failure it caused,
  // and the cut-off deltas.
  EXPECT_NE(logs.log().find("librsync: ERROR: (librsync) invalid length=-1 on COPY command\n"), std::string::npos);
  EXPECT_NE(logs.log().find("librsync: ERROR: (librsync) patch job failed: stream corrupt\n"), std::string::npos);
  EXPECT_NE(logs.log().find("unexpected eof on fd"), std::string::npos);
}

TEST_F(RsyncJobs, HostileSignaturesEndWithTheirCode) {
  // The signature magic, block length 64 and strong-sum length 16; each block that follows is a
  // 4-byte weak sum and 16 sum bytes.
  const std::string header = be(0x72730136, 4) + be(64, 4) + be(16, 4);
  const std::string block = be(0x01020304, 4) + std::string(16, 'm');
  const struct {
    const char* name;
    std::string sig;
    int rc;
    int32_t count;
  } cases[] = {
      {"header only", header, 0, 0},
      {"two blocks", header + block + block, 0, 2},
      {"sums of 4 bytes", be(0x72730136, 4) + be(64, 4) + be(4, 4) + be(7, 4) + "mmmm", 0, 1},
      {"empty", "", 103, 0},
      {"delta magic", kDeltaMagic + be(64, 4) + be(16, 4), 104, 0},
      {"block length 0", be(0x72730136, 4) + be(0, 4) + be(16, 4), 106, 0},
      {"negative block length", be(0x72730136, 4) + be(0xFFFFFFFFu, 4) + be(16, 4), 106, 0},
      {"strong sums of 17 bytes", be(0x72730136, 4) + be(64, 4) + be(17, 4), 106, 0},
      {"header cut short", header.substr(0, 10), 103, 0},
      {"weak sum cut short", header + block + block.substr(0, 2), 103, 1},
      {"strong sum cut short", header + block.substr(0, 10), 103, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "sig", c.sig);
    FILE* f = fopen((dir / "sig").c_str(), "rb");
    rs_signature_t* sig = nullptr;
    EXPECT_EQ(rs_loadsig_files(f, &sig, nullptr), c.rc);
    fclose(f);
    // Even a failed load returns a signature, whose count shows how many blocks were read whole
    // before the stream broke, e.g. 1 when the second weak sum is cut.
    ASSERT_NE(sig, nullptr);
    EXPECT_EQ(sig->count, c.count);
    if (c.count == 2) {
      EXPECT_EQ(sig->block_sigs[1].i, 2);
    }
    rs_signature_free(sig);
  }
  EXPECT_NE(logs.log().find("block length of 0 is bogus"), std::string::npos);
  EXPECT_NE(logs.log().find("strong sum length 17 is implausible"), std::string::npos);
  EXPECT_NE(logs.log().find("wrong magic number 0x72730236 for signature"), std::string::npos);
}

TEST(RsyncBase64, VectorsAndRoundTrip) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""},          {"f", "Zg"},         {"fo", "Zm8"},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4"}};
  // The encoding has no padding: n bytes give (8n + 5) / 6 characters, e.g. 4 bytes give 37 / 6 =
  // 6, "Zm9vYg". rs_unbase64 decodes in place and returns the byte count.
  for (const auto& c : cases) {
    const size_t n = strlen(c.bytes);
    char text[16];
    rs_base64(reinterpret_cast<const unsigned char*>(c.bytes), n, text);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(strlen(text), (8 * n + 5) / 6);
    EXPECT_EQ(rs_unbase64(text), n);
    EXPECT_EQ(std::string(text, n), c.bytes);
  }
  char padded[] = "Zm9vYg==rest";  // decoding stops at the first character outside the alphabet
  EXPECT_EQ(rs_unbase64(padded), 4u);
  EXPECT_EQ(std::string(padded, 4), "foob");

  std::string all;
  for (int b = 0; b < 256; b++) all += (char)b;
  // 256 bytes give (2048 + 5) / 6 = 342 characters; one spare '?' shows below that the terminator
  // is written at position 342.
  std::string text((8 * all.size() + 5) / 6 + 1, '?');
  rs_base64(reinterpret_cast<const unsigned char*>(all.data()), all.size(), &text[0]);
  EXPECT_EQ(text.back(), '\0');
  EXPECT_EQ(rs_unbase64(&text[0]), all.size());
  // Decoding in place turns the first 256 characters back into the bytes 0 to 255.
  EXPECT_TRUE(text.substr(0, all.size()) == all);
}

}  // namespace
