// The weak and strong block sums, the rolling window and the block search.
#include <gtest/gtest.h>

#include <cstring>

#include "rsync_test_util.h"
#include "testserver/sums.h"
#include "transfer/rsync/rsync.h"

namespace {

// Each case runs the bytes through both the one-shot rs_weak_sum and a freshly reset rolling
// accumulator fed in a single update, so both paths must give the same fixed value. The empty case
// pins the digest of a reset, unfed state to 0.
TEST(RsyncSums, WeakSumVectors) {
  std::string all(256, '\0');
  // Every byte value appears once, so a single case covers the bytes from 0x80 up as well as the
  // low ones.
  for (int k = 0; k < 256; k++) all[k] = (char)k;
  const struct {
    std::string bytes;
    uint32_t sum;
  } cases[] = {
      {"", 0},
      {"abc", 0x024A0126u},
      {"\x80", 0xFF80FF80u},
      {"\xFF", 0xFFFFFFFFu},
      {"\xFF\x01", 0xFFFF0000u},
      {all, 0x6A80FF80u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rs_weak_sum(c.bytes.data(), (int)c.bytes.size()), c.sum) << c.bytes.size() << " bytes";
    rs_rolling_sum_t r;
    rs_rolling_reset(&r);
    rs_rolling_update(&r, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(rs_rolling_digest(&r), c.sum) << c.bytes.size() << " bytes, rolling";
  }
}

// The server computes its sums with code of its own; both must agree on every
// length, including the tails the four- and sixteen-byte steps leave.
TEST(RsyncSums, AgreeWithServerSums) {
  const int B = 64;
  const std::string data = rsynctest::randomBytes(40000, 7);
  std::mt19937 rng(11);
  // Lengths run from 1 to B + 7 = 71, so every remainder modulo 4 and modulo 16 occurs several
  // times.
  for (int len = 1; len <= B + 7; len++) {
    // The offset keeps at + len inside data, because len is at most 71 against 40000 bytes. The
    // fixed seed picks the same blocks on every run.
    const size_t at = rng() % (data.size() - len);
    const std::string block = data.substr(at, len);
    testserver::WeakSum server;
    server.update(block.data(), block.size());
    EXPECT_EQ(rs_weak_sum(block.data(), len), server.value()) << "length " << len;
    rs_rolling_sum_t r;
    rs_rolling_reset(&r);
    rs_rolling_update(&r, block.data(), block.size());
    EXPECT_EQ(rs_rolling_digest(&r), server.value()) << "length " << len;
    unsigned char md5[16];
    rs_strong_sum(block.data(), len, md5);
    char hex[33];
    md5_to_hex(md5, hex);
    // The digest is compared as 32 hex characters, so md5_to_hex's formatting is checked along
    // with the sum.
    EXPECT_EQ(hex, testserver::md5Hex(block)) << "length " << len;
  }
}

TEST(RsyncSums, RollingEqualsRecomputationAtEveryPosition) {
  const std::string data = rsynctest::randomBytes(3000, 3);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
  const size_t W = 257;
  rs_rolling_sum_t r;
  rs_rolling_reset(&r);
  // The loop primes the first W bytes, then each step rotates p[at] out and p[at + W] in. The
  // condition at + W < size keeps p[at + W] in range, so the last full window is first compared by
  // the roll-out loop below.
  rs_rolling_update(&r, p, W);
  for (size_t at = 0; at + W < data.size(); at++) {
    ASSERT_EQ(rs_rolling_digest(&r), rs_weak_sum(p + at, (int)W)) << "rotate at " << at;
    rs_rolling_rotate(&r, p[at], p[at + W]);
  }
  // Rolling out the oldest bytes shrinks the window towards the end.
  const size_t start = data.size() - W;
  rs_rolling_reset(&r);
  rs_rolling_update(&r, p + start, W);
  // After each roll-out the window is data[at, size), so after W steps it is empty.
  for (size_t at = start; at < data.size(); at++) {
    ASSERT_EQ(rs_rolling_digest(&r), rs_weak_sum(p + at, (int)(data.size() - at))) << "roll-out at " << at;
    rs_rolling_rollout(&r, p[at]);
  }
  // An emptied window must hold no bytes and digest like a fresh reset, to 0.
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(rs_rolling_digest(&r), 0u);
}

// Blocks whose weak sums collide are told apart by their MD5, whichever order
// the index keeps them in.
TEST(RsyncSums, FindBlockWalksWeakCollisions) {
  const std::string a = "block one.", b = "block two!";
  sig_block_t blocks[3] = {};
  // The expected offsets below, 0 and 10, equal (i - 1) times block_len 10 for the first two
  // blocks.
  for (int k = 0; k < 3; k++) blocks[k].i = k + 1;
  blocks[0].weak_sum = blocks[1].weak_sum = 0x12345678u;  // same weak sum, different content
  rs_strong_sum(a.data(), 10, blocks[0].strong_sum);
  rs_strong_sum(b.data(), 10, blocks[1].strong_sum);
  blocks[2].weak_sum = 0x0BADBEEFu;
  rs_signature_t sig = {};
  sig.count = 3;
  sig.block_len = 10;
  sig.strong_sum_len = 16;
  sig.block_sigs = blocks;
  // The weak and strong sums are filled before the index is built. The test frees tag_table and
  // targets itself at the end.
  ASSERT_EQ(rs_build_block_index(&sig), 0);
  for (const auto& [bytes, expected] : {std::pair<std::string, int64_t>{a, 0}, {b, 10}}) {
    rs_job_stats stats = {};
    int64_t where = -1;
    EXPECT_EQ(rs_find_block(0x12345678u, reinterpret_cast<const unsigned char*>(bytes.data()), 10, &sig, &stats,
                            &where), 1);
    EXPECT_EQ(where, expected);
    // Whichever colliding block the index offers first, at most one strong-sum mismatch may be
    // counted before the right one is found.
    EXPECT_LE(stats.false_matches, 1);
  }
  int64_t where = -1;
  // The weak sum matches but neither MD5 does, so no block is found; a null stats pointer is
  // accepted.
  EXPECT_EQ(rs_find_block(0x12345678u, reinterpret_cast<const unsigned char*>("other text"), 10, &sig, nullptr,
                          &where), 0);
  // A weak sum that no block has gives 0 without any strong-sum check.
  EXPECT_EQ(rs_find_block(0x0000FFFFu, reinterpret_cast<const unsigned char*>(a.data()), 10, &sig, nullptr,
                          &where), 0);
  free(sig.tag_table);
  free(sig.targets);
}

}  // namespace
