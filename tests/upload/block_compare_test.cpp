// The block comparison on small files: the plain split and search, the resume
// list and the signature text, with a block length of 16 bytes.
#include <gtest/gtest.h>

#include <json/json.h>

#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "support/test_env.h"
#include "transfer/rsync/rsync_sums.h"
#include "transfer/upload_file.h"

namespace {

// Block comparison tests on small files with a 16-byte block length, the value of this constant.
// serverBlock and reply build the server's block list (size, weak sum as 8 hex digits, md5) as
// JSON. CUploadFile::checkBlocks compares a local file against that list, and shape reduces its
// result to "offset:size[:m]". A second test covers checkTempBlocks for a resume list and
// makeSignatureJson.
constexpr int kB = 16;

// The weak sum is printed as 8 lower-case hex digits, the form the adler32 field carries.
std::string weakOf(const std::string& bytes) {
  char buf[9];
  std::snprintf(buf, sizeof(buf), "%08x", rs_weak_sum(bytes.data(), static_cast<int>(bytes.size())));
  return buf;
}

std::string md5Of(const std::string& bytes) { return FileFolderUtil::getDataMd5(bytes.data(), bytes.size()); }

// The upper-case variant feeds the case showing that an upper-case md5 is not taken as a match.
Json::Value serverBlock(const std::string& bytes, bool upperMd5 = false) {
  Json::Value b(Json::objectValue);
  b["size"] = static_cast<int>(bytes.size());
  b["adler32"] = weakOf(bytes);
  std::string md5 = md5Of(bytes);
  if (upperMd5) for (char& c : md5) c = static_cast<char>(std::toupper(c));
  b["md5"] = md5;
  return b;
}

// A success reply with blocksize kB; an empty blocks vector gives an empty blockinfo.
std::string reply(const std::vector<Json::Value>& blocks) {
  Json::Value v(Json::objectValue);
  v["result"] = "success";
  v["blocksize"] = kB;
  v["blockinfo"] = Json::Value(Json::arrayValue);
  for (const Json::Value& b : blocks) v["blockinfo"].append(b);
  return EncodeUtil::toJsonText(v);
}

// "offset:size[:m]" for each element, m for a "match" mark.
std::string shape(const std::string& list) {
  Json::Value v;
  EncodeUtil::getJsonValue(list, v);
  std::string out;
  for (const Json::Value& e : v) {
    if (!out.empty()) out += " ";
    out += std::to_string(e["offset"].asInt64()) + ":" + std::to_string(e["size"].asInt64());
    if (e.isMember("match")) out += ":m";
  }
  return out;
}

TEST(BlockCompare, PlainSplitAndSearch) {
  orvatest::TempDir dir("cmp");
  const std::string block(kB, 'k');
  const std::string other(kB, 'o');
  std::string sameWeak = block;  // -1, +2, -1 keeps both halves of the weak sum
  sameWeak[0] = 'j';
  sameWeak[1] = 'm';
  sameWeak[2] = 'j';
  // The weak sums must really be equal for the case below to test the md5 check.
  ASSERT_EQ(weakOf(sameWeak), weakOf(block));
  struct Case {
    const char* what;
    std::string file;
    std::vector<Json::Value> server;
    const char* expected;
  };
  // Unmatched runs are cut into 16-byte pieces from the start of each run: 20 bytes of 'z' give
  // 0:16 and 16:4, then the match at 20:16:m, then the 4-byte tail at 36:4. A file shorter than
  // one block is a single piece, never a match.
  const Case cases[] = {
      {"empty file", "", {serverBlock(block)}, ""},
      {"shorter than a block, even when it matches", "kkkk", {serverBlock("kkkk")}, "0:4"},
      {"aligned split", block + other, {}, "0:16 16:16"},
      {"aligned split with a rest", block + other + "x", {}, "0:16 16:16 32:1"},
      {"nothing matches", other + "x", {serverBlock(block)}, "0:16 16:1"},
      {"match at the start", block + other, {serverBlock(block)}, "0:16:m 16:16"},
      {"match further on", std::string(20, 'z') + block + "tail", {serverBlock(block)}, "0:16 16:4 20:16:m 36:4"},
      {"same weak sum, other bytes", sameWeak + other, {serverBlock(block)}, "0:16 16:16"},
      {"server sum in upper case", block, {serverBlock(block, true)}, "0:16"},
  };
  for (const Case& c : cases) {
    orvatest::writeFile(dir / "f", c.file);
    CUploadFile job;
    std::string list;
    // checkBlocks returns 0 in every case here.
    ASSERT_EQ(job.checkBlocks(reply(c.server), dir / "f", list), 0) << c.what;
    EXPECT_EQ(shape(list), c.expected) << c.what;
  }
  CUploadFile job;
  std::string list = "kept";
  // A reply with no result or blocksize returns 2 and leaves the list untouched.
  EXPECT_EQ(job.checkBlocks("{\"blockinfo\":[]}", dir / "f", list), 2);
  EXPECT_EQ(list, "kept");
}

TEST(BlockCompare, ResumeListAndSignature) {
  CUploadFile job;
  std::string list;
  const std::string temp =
      "{\"type\":\"temp\",\"blockinfo\":[{\"size\":\"16\",\"finished\":\"1\",\"md5\":\"a\",\"adler32\":\"b\"},"
      "{\"size\":16,\"finished\":0,\"md5\":\"c\",\"adler32\":\"d\"}]}";
  // Sizes and finished flags are read whether they come as strings or numbers; a finished block
  // gets the match mark, and offsets add up as 0, 16.
  ASSERT_EQ(job.checkTempBlocks(temp, "", list), 0);
  EXPECT_EQ(shape(list), "0:16:m 16:16");
  // An entry with only a size is refused with 7526.
  EXPECT_EQ(job.checkTempBlocks("{\"blockinfo\":[{\"size\":1}]}", "", list), 7526);

  // The block length travels as a number; blocks of another length stay out.
  std::string sig;
  // The blocksize "16" comes out as the integer 16, and the 3-byte block is dropped.
  job.makeSignatureJson(
      "{\"result\":\"success\",\"blocksize\":\"16\",\"blockinfo\":[{\"size\":16,\"md5\":\"a\"},{\"size\":3}]}", sig);
  Json::Value v;
  ASSERT_TRUE(EncodeUtil::getJsonValue(sig, v));
  EXPECT_TRUE(v["blocksize"].isInt());
  EXPECT_EQ(v["blocksize"].asInt(), 16);
  EXPECT_EQ(v["blockinfo"].size(), 1u);
  // A failed reply keeps its result text with blocksize 0 and an empty block list; its errno is
  // not carried over.
  job.makeSignatureJson("{\"result\":\"failure\",\"errno\":601}", sig);
  EXPECT_EQ(sig, "{\"result\":\"failure\",\"blocksize\":0,\"blockinfo\":[]}");
  // A success with no block data gives the same empty shape.
  job.makeSignatureJson("{\"result\":\"success\"}", sig);
  EXPECT_EQ(sig, "{\"result\":\"success\",\"blocksize\":0,\"blockinfo\":[]}");
}

}  // namespace
