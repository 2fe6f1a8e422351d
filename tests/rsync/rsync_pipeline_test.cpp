// From the server's block list of the basis to the block list of the new
// file, and back to the new file's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "rsync_test_util.h"
#include "testserver/sums.h"
#include "transfer/rsync/rsync.h"

namespace {

using rsynctest::wide;
using orvatest::readFile;
using orvatest::writeFile;

// Every code starts at -1, so a step skipped after list_rc fails still reads -1.
struct Outcome {
  int delta_rc = -1, block_delta_rc = -1, list_rc = -1, block_list_rc = -1, patch_rc = -1;
  std::string delta, rebuilt;
  std::vector<rsynctest::DeltaCmd> cmds;
  bool delta_ok = false;
  std::vector<block_list_entry> entries;
  std::string block_delta;
};

// Chains the steps: JSON signature of the basis, delta of the new file, block-delta file, its
// list, the block list and a patch from the block-delta file. The last three run only when the
// list loads, and both lists are freed and checked null on return.
Outcome runAll(const orvatest::TempDir& dir, const std::string& basis, const std::string& fresh, int block_len) {
  Outcome o;
  writeFile(dir / "basis", basis);
  writeFile(dir / "new", fresh);
  const std::string json = rsynctest::signatureJson(basis, block_len);
  o.delta_rc = file_jsonsig_delta(json.c_str(), wide(dir / "new").c_str(), wide(dir / "delta").c_str());
  o.delta = readFile(dir / "delta");
  o.delta_ok = rsynctest::parseDelta(o.delta, &o.cmds);
  o.block_delta_rc =
      file_jsonsig_block_delta(json.c_str(), wide(dir / "delta").c_str(), wide(dir / "block_delta").c_str());
  o.block_delta = readFile(dir / "block_delta");
  file_blocks* list = nullptr;
  o.list_rc = file_block_delta_list(wide(dir / "block_delta").c_str(), &list);
  block_list* blocks = nullptr;
  if (o.list_rc == 0) {
    o.block_list_rc = file_blocks_to_block_list(list, &blocks);
    // Entries are copied out before block_list_free releases the list.
    if (o.block_list_rc == 0) o.entries.assign(blocks->entries, blocks->entries + blocks->count);
    o.patch_rc = file_block_delta_patch(wide(dir / "basis").c_str(), wide(dir / "block_delta").c_str(),
                                        wide(dir / "rebuilt").c_str());
    o.rebuilt = readFile(dir / "rebuilt");
  }
  file_blocks_free(&list);
  block_list_free(&blocks);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(blocks, nullptr);
  return o;
}

// One table row: block length, basis and new-file makers, and the expected literal bytes and copy
// commands.
struct Case {
  const char* name;
  int block_len;
  std::function<std::string()> basis;
  std::function<std::string(const std::string&)> fresh;
  uint64_t literal_bytes;
  int copies;
};

std::string with(std::string s, size_t at, size_t erase, const std::string& insert) {
  return s.replace(at, erase, insert);
}

TEST(RsyncPipeline, BasisToNewFileTable) {
  auto basis = [] { return rsynctest::randomBytes(20500, 1); };  // 20 blocks of 1000 and one of 500
  const Case cases[] = {
      {"equal", 1000, basis, [](const std::string& b) { return b; }, 0, 1},
      {"one byte overwritten", 1000, basis,
       [](const std::string& b) { return with(b, 10123, 1, std::string(1, (char)(b[10123] ^ 0x5A))); }, 1000, 2},
      {"37 bytes inserted", 1000, basis, [](const std::string& b) { return with(b, 5500, 0, std::string(37, 'i')); },
       1037, 2},
      {"300 bytes deleted", 1000, basis, [](const std::string& b) { return with(b, 7000, 300, ""); }, 700, 2},
      // The short last block cannot match inside a full window.
      {"appended", 1000, basis, [](const std::string& b) { return b + rsynctest::randomBytes(1234, 9); }, 1734, 1},
      {"truncated", 1000, basis, [](const std::string& b) { return b.substr(0, 15250); }, 250, 1},
      {"all new", 1000, basis, [](const std::string&) { return rsynctest::randomBytes(30000, 5); }, 30000, 0},
      {"new file shorter than a block", 1000, basis,
       [](const std::string&) { return rsynctest::randomBytes(700, 6); }, 700, 0},
      {"basis shorter than a block", 1000, [] { return rsynctest::randomBytes(700, 2); },
       [](const std::string& b) { return b; }, 0, 1},
      // Whole input buffers: the end is seen by a read of nothing.
      {"two whole input buffers", 4096, [] { return rsynctest::randomBytes(2 * 262144, 4); },
       [](const std::string& b) { return b; }, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvatest::TempDir dir("pipe");
    const std::string b = c.basis(), n = c.fresh(b);
    const Outcome o = runAll(dir, b, n, c.block_len);
    ASSERT_EQ(o.delta_rc, 0);
    ASSERT_TRUE(o.delta_ok);
    ASSERT_EQ(o.block_delta_rc, 0);
    ASSERT_EQ(o.list_rc, 0);
    ASSERT_EQ(o.block_list_rc, 0);
    ASSERT_EQ(o.patch_rc, 0);
    EXPECT_TRUE(o.rebuilt == n) << "rebuilt file differs";
    int copies = 0;
    for (const auto& cmd : o.cmds) copies += cmd.kind == 'C';
    EXPECT_EQ(copies, c.copies);
    // An unchanged file must be one copy, from offset 0, of the whole basis.
    if (c.copies == 1 && c.literal_bytes == 0) {
      ASSERT_EQ(o.cmds.size(), 1u);
      EXPECT_EQ(o.cmds[0].a, 0u);
      EXPECT_EQ(o.cmds[0].b, b.size());
    }
    // Every entry carries the sums of the bytes it stands for, as the server
    // computes them; pieces are never longer than a block.
    uint64_t literal = 0, covered = 0;
    for (const block_list_entry& e : o.entries) {
      ASSERT_LE(e.length, (uint32_t)c.block_len);
      // Literal entries point into the block-delta file, copies into the basis, so the sums are
      // checked against the right bytes.
      const std::string& source = e.literal ? o.block_delta : b;
      ASSERT_LE(e.offset + e.length, source.size());
      const std::string bytes = source.substr(e.offset, e.length);
      EXPECT_EQ(std::string(e.md5), testserver::md5Hex(bytes));
      EXPECT_EQ(std::string(e.adler32), testserver::weakHex(bytes));
      if (!e.literal) {
        // Copies always start on a block boundary of the basis.
        EXPECT_EQ(e.offset % c.block_len, 0u);
      }
      if (e.literal) literal += e.length;
      covered += e.length;
    }
    EXPECT_EQ(literal, c.literal_bytes);
    EXPECT_EQ(covered, n.size());
  }
}

TEST(RsyncPipeline, EmptyNewFileGivesMagicAndEndOnly) {
  orvatest::TempDir dir("empty");
  const Outcome o = runAll(dir, rsynctest::randomBytes(5000, 1), "", 1000);
  EXPECT_EQ(o.delta_rc, 0);
  EXPECT_EQ(o.delta, std::string("\x72\x73\x02\x36\x00", 5));
  EXPECT_EQ(o.block_delta_rc, 0);
  // The block-delta file is only its eight header bytes.
  EXPECT_EQ(o.block_delta, std::string("\xE8\x03\0\0\0\0\0\0", 8));
  // A block-delta file without records is refused.
  EXPECT_EQ(o.list_rc, 102);
}

TEST(RsyncPipeline, LongLiteralIsCutAtTheOutputBuffer) {
  orvatest::TempDir dir("long");
  // 600000 new bytes share nothing with the basis; at block length 100000 every piece is literal.
  const Outcome o = runAll(dir, rsynctest::randomBytes(3000, 1), rsynctest::randomBytes(600000, 8), 100000);
  ASSERT_TRUE(o.delta_ok);
  ASSERT_EQ(o.cmds.size(), 3u);
  // The literal runs are 262144, 262144 and 75712 bytes, adding up to 600000.
  const uint64_t lengths[3] = {262144, 262144, 75712};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(o.cmds[k].byte, 0x43);
    EXPECT_EQ(o.cmds[k].a, lengths[k]);
  }
  // In block records each literal is cut again at the block length.
  std::vector<uint32_t> pieces;
  for (const auto& e : o.entries) pieces.push_back(e.length);
  // Each 262144-byte literal becomes 100000 + 100000 + 62144; the 75712 tail fits in one block.
  EXPECT_EQ(pieces, (std::vector<uint32_t>{100000, 100000, 62144, 100000, 100000, 62144, 75712}));
  EXPECT_TRUE(o.rebuilt == readFile(dir / "new"));
}

// The delta, the block-delta file and the block list of a small fixture, byte
// for byte: "abcd" equals block 1 of the basis, "QQ" is new.
TEST(RsyncPipeline, FixtureBytes) {
  orvatest::TempDir dir("fixture");
  const Outcome o = runAll(dir, "abcdwxyz", "abcdQQ", 4);
  ASSERT_EQ(o.delta_rc, 0);
  EXPECT_EQ(o.delta, std::string("\x72\x73\x02\x36" "\x45\x00\x04" "\x41\x02QQ" "\x00", 12));

  // One block-delta record: an 8-byte little-endian position, a 4-byte length, 16 md5 bytes from
  // the hex, a zero, the weak text padded with zeros to 11 bytes, and a flag byte, 41 bytes in
  // all.
  auto record = [](uint64_t pos, uint32_t len, const std::string& md5hex, const std::string& weak, char flag) {
    std::string r;
    for (int k = 0; k < 8; k++) r += (char)((pos >> (8 * k)) & 0xFF);
    for (int k = 0; k < 4; k++) r += (char)((len >> (8 * k)) & 0xFF);
    for (size_t k = 0; k < 32; k += 2) r += (char)std::stoi(md5hex.substr(k, 2), nullptr, 16);
    r += '\0';
    r += weak;
    r += std::string(11 - weak.size(), '\0');
    r += flag;
    return r;
  };
  const std::string expected = std::string("\x04\0\0\0\x02\0\0\0", 8) +
                               record(0, 4, "e2fc714c4727ee9395f324cd2e7f331f", "64225674", 0) +
                               record(82, 2, "7e56035a736d269ad670f312496a0846", "15925410", 1) + "QQ";
  EXPECT_EQ(o.block_delta, expected);

  ASSERT_EQ(o.entries.size(), 2u);
  EXPECT_EQ(o.entries[0].offset, 0u);
  EXPECT_EQ(o.entries[0].literal, 0);
  EXPECT_STREQ(o.entries[0].adler32, "03d4018a");
  EXPECT_STREQ(o.entries[0].md5, "e2fc714c4727ee9395f324cd2e7f331f");
  // 8 header bytes + 82 = 90.
  EXPECT_EQ(o.entries[1].offset, 90u);  // absolute, header included
  EXPECT_EQ(o.entries[1].length, 2u);
  EXPECT_EQ(o.entries[1].literal, 1);
  EXPECT_STREQ(o.entries[1].adler32, "00f300a2");
  EXPECT_EQ(o.rebuilt, "abcdQQ");
}

}  // namespace
