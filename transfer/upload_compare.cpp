// The block comparison of an upload job: the local file cut into blocks with
// their sums and a "match" mark on each block the server holds, built one of
// three ways from the server's prepare reply (resume of an unfinished upload,
// a plain split and search, or an rsync delta against the server's
// signature), and the block-start request that announces the list.
#include <json/json.h>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/log_writer.h"
#include "shared/string_util.h"
#include "transfer/imp_upload.h"
#include "transfer/rsync/rsync.h"
#include "platform/beneath.h"
#include "transfer/transfer_globals.h"
#include "transfer/upload_clock.h"
#include "transfer/upload_file.h"

namespace {

// Read sizes for the two per-block sum passes. The weak-sum pass reads exactly what remains, up to
// kWeakPiece at a time. The MD5 pass reads whole pieces and trims the last one.
constexpr size_t kMd5Piece = 4095;
constexpr size_t kWeakPiece = 65536;

// The deleter closes the stream on every return path and ignores a null stream.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
typedef std::unique_ptr<std::FILE, FileCloser> FilePtr;

FilePtr openRead(const std::string& path) { return FilePtr(platform::openStream(path, "rb")); }

int64_t fileLength(const std::string& path) { return FileFolderUtil::getFileSize(EncodeUtil::utf8ToWide(path)); }

// Formats a 32-bit sum as eight zero-padded lowercase hex digits, e.g. 0x1a2b gives "00001a2b".
// Weak sums are compared as these strings.
std::string hex8(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof(buf), "%08x", v);
  return buf;
}

// The block length the plain comparison uses when the server gives none.
int64_t defaultBlockLength(int64_t size) {
  // The thresholds are 512 MiB, 1 GiB and 2 GiB. For example, a 700 MiB file falls under the
  // second test and gets 524288-byte blocks.
  if (size < 536870912LL) return 262144;
  if (size < 1073741824LL) return 524288;
  if (size < 2147483648LL) return 1048576;
  return 2097152;
}

// Goes through text and StringUtil::toInt64, so the value is parsed the same way whatever JSON
// type the server sent it as.
int64_t numberOf(const Json::Value& v, const std::string& def = "0") {
  return StringUtil::toInt64(EncodeUtil::jsonToString(v, def));
}

// delta_offset is always written equal to offset.
Json::Value element(int64_t index, int64_t offset, int64_t size, const std::string& weak, const std::string& md5) {
  Json::Value e(Json::objectValue);
  e["index"] = Json::Int64(index);
  e["offset"] = Json::Int64(offset);
  e["delta_offset"] = Json::Int64(offset);
  e["size"] = Json::Int64(size);
  e["adler32"] = weak;
  e["md5"] = md5;
  return e;
}

// Deletes the comparison's work files however it ends.
struct WorkFiles {
  // Work file paths; the destructor removes only those that were set.
  std::string delta;
  std::string blockDelta;
  ~WorkFiles() {
    if (!delta.empty()) std::remove(delta.c_str());
    if (!blockDelta.empty()) std::remove(blockDelta.c_str());
  }
};

}  // namespace

// Rolling weak sum of `n` bytes from `offset`, where a length of -1 makes `n` the file's length.
// Any failure, including a short read or the stop flag, returns 7514 and leaves `out` empty.
int CUploadFile::calcBlockWeakSum(const std::string& path, std::string& out, const int64_t& offset,
                                  const int64_t& length) {
  out.clear();
  const int64_t n = length == -1 ? fileLength(path) : length;
  FilePtr f = openRead(path);
  if (!f || n < 0) return 7514;
  if (fseeko(f.get(), offset, SEEK_SET) != 0) return 7514;
  rs_rolling_sum_t sum;
  rs_rolling_reset(&sum);
  std::vector<unsigned char> buf(kWeakPiece);
  int64_t left = n;
  while (left > 0) {
    if (networkStopFlag) return 7514;
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, kWeakPiece));
    // A short read, for example from a file that shrank, fails instead of summing fewer bytes.
    if (std::fread(buf.data(), 1, want, f.get()) != want) return 7514;
    rs_rolling_update(&sum, buf.data(), want);
    left -= static_cast<int64_t>(want);
  }
  out = hex8(rs_rolling_digest(&sum));
  return 0;
}

// An offset past the end fails with 7511, and a length of -1 covers the rest of the file. A zero
// length yields the digest of empty input. Reading stops quietly at end of file, so a range
// running past the end hashes only the bytes that exist.
int CUploadFile::calcBlockMd5(const std::string& path, std::string& out, const int64_t& offset,
                              const int64_t& length) {
  out.clear();
  const int64_t size = fileLength(path);
  if (size < 0 || !FileFolderUtil::isFile(EncodeUtil::utf8ToWide(path)) || offset > size) return 7511;
  const int64_t n = length == -1 ? size - offset : length;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_md5(), nullptr) != 1) return 7517;
  if (n > 0) {
    FilePtr f = openRead(path);
    if (!f || fseeko(f.get(), offset, SEEK_SET) != 0) return 7517;
    unsigned char buf[kMd5Piece];
    int64_t added = 0;
    while (added < n) {
      const size_t got = std::fread(buf, 1, kMd5Piece, f.get());
      if (got == 0) break;
      if (networkStopFlag) return 7525;
      // Example: with n = 10000 the reads use 4095, 4095 and then 1810 of the last 4095 bytes
      // read.
      const size_t use = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(got), n - added));
      EVP_DigestUpdate(md.get(), buf, use);
      added += static_cast<int64_t>(use);
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(md.get(), digest, &len);
  // The stop flag is checked again after finalizing, so a stop during the last piece still
  // discards the digest.
  if (networkStopFlag) return 7525;
  char hex[3];
  // Two lowercase hex digits per byte, so an MD5 gives 32 characters.
  for (unsigned i = 0; i < len; ++i) {
    std::snprintf(hex, sizeof(hex), "%02x", digest[i]);
    out += hex;
  }
  return 0;
}

// Rebuilds the list of an unfinished upload from the server's blockinfo. The sums are copied, and
// offsets come from adding up the sizes. A block whose "finished" is 1 gets an integer match mark.
// An entry missing size or finished stops the loop with 7526, but the entries before it are still
// written to `list`. A non-array blockinfo gives an empty list and 0.
int CUploadFile::checkTempBlocks(const std::string& reply, const std::string&, std::string& list) {
  Json::Value v;
  if (!EncodeUtil::getJsonValue(reply, v) || !v.isObject()) return 7526;
  const Json::Value& info = v["blockinfo"];
  Json::Value out(Json::arrayValue);
  int result = 0;
  int64_t p = 0;
  for (Json::ArrayIndex i = 0; info.isArray() && i < info.size(); ++i) {
    if (networkStopFlag) return 7523;
    const Json::Value& b = info[i];
    if (!b.isObject() || !b.isMember("size") || !b.isMember("finished")) {
      result = 7526;
      break;
    }
    const int64_t size = numberOf(b["size"]);
    // Example: sizes 100 and 200 give offsets 0 and 100.
    Json::Value e = element(i, p, size, EncodeUtil::jsonToString(b["adler32"]), EncodeUtil::jsonToString(b["md5"]));
    if (numberOf(b["finished"]) == 1) e["match"] = 1;
    out.append(e);
    p += size;
  }
  list = EncodeUtil::toJsonText(out);
  return result;
}

// Returns 2 for a reply lacking blocksize or blockinfo. A non-positive blocksize falls back to
// defaultBlockLength. An empty file yields "[]\n" and a file shorter than one block yields a
// single block. With no server blocks the file is split evenly; otherwise the server's blocks are
// searched for at every byte position.
int CUploadFile::checkBlocks(const std::string& reply, const std::string& path, std::string& list) {
  Json::Value v;
  if (!EncodeUtil::getJsonValue(reply, v) || !v.isObject() || !v.isMember("blocksize") || !v.isMember("blockinfo"))
    return 2;
  const int64_t S = fileLength(path);
  if (S < 0) return 7519;
  int64_t B = numberOf(v["blocksize"]);
  if (B <= 0) B = defaultBlockLength(S);
  if (S == 0) {
    list = "[]\n";
    return 0;
  }
  Json::Value out(Json::arrayValue);
  // Errors from the two sum calls are ignored, so a failed read leaves that block's sums empty.
  // The match mark here is the string "1".
  auto add = [&](int64_t offset, int64_t size, bool match) {
    std::string weak, md5;
    calcBlockWeakSum(path, weak, offset, size);
    calcBlockMd5(path, md5, offset, size);
    Json::Value e = element(out.size(), offset, size, weak, md5);
    if (match) e["match"] = "1";
    out.append(e);
    return std::make_pair(weak, md5);
  };
  if (S < B) {
    add(0, S, false);
    list = EncodeUtil::toJsonText(out);
    return 0;
  }
  const Json::Value& info = v["blockinfo"];
  if (!info.isArray() || info.empty()) {
    // Example: S = 600000 and B = 262144 give n = 2 full blocks, then a 75712-byte tail at offset
    // 524288.
    const int64_t n = S / B;
    for (int64_t i = 0; i < n; ++i) {
      if (networkStopFlag) return 7523;
      add(i * B, B, false);
    }
    if (S - n * B > 0) {
      if (networkStopFlag) return 7523;
      add(n * B, S - n * B, false);
    }
    list = EncodeUtil::toJsonText(out);
    return 0;
  }

  // Sliding search for the server's blocks, over the file in memory.
  std::string bytes;
  {
    // The whole file is read into memory, and a short read fails with 7519.
    FilePtr f = openRead(path);
    if (!f) return 7519;
    bytes.resize(static_cast<size_t>(S));
    if (std::fread(&bytes[0], 1, bytes.size(), f.get()) != bytes.size()) return 7519;
  }
  // Linear search requiring both the weak sum and the MD5 of a server block to match.
  auto serverHas = [&](const std::string& weak, const std::string& md5) {
    for (const Json::Value& b : info) {
      if (EncodeUtil::jsonToString(b["adler32"]) == weak && EncodeUtil::jsonToString(b["md5"]) == md5) return true;
    }
    return false;
  };
  auto sums = [&](int64_t offset, int64_t size) {
    const std::string weak = hex8(rs_weak_sum(bytes.data() + offset, static_cast<int>(size)));
    return std::make_pair(weak, FileFolderUtil::getDataMd5(bytes.data() + offset, size));
  };
  // Cuts a stretch of unmatched bytes into B-sized pieces with a shorter last piece. A piece that
  // happens to equal a server block is still marked as matching.
  auto addStretch = [&](int64_t from, int64_t length) {
    for (int64_t done = 0; done < length;) {
      const int64_t size = std::min(B, length - done);
      const auto s = sums(from + done, size);
      Json::Value e = element(out.size(), from + done, size, s.first, s.second);
      if (serverHas(s.first, s.second)) e["match"] = "1";
      out.append(e);
      done += size;
    }
  };
  // `pos` is the start of the B-byte window and `last` is the first byte not yet listed. The
  // rolling sum is primed with the first window, which S >= B guarantees exists.
  int64_t pos = 0, last = 0;
  rs_rolling_sum_t roll;
  rs_rolling_reset(&roll);
  rs_rolling_update(&roll, bytes.data(), static_cast<size_t>(B));
  while (S - pos >= B) {
    if (networkStopFlag) return 7523;
    const std::string w = hex8(rs_rolling_digest(&roll));
    bool matched = false;
    for (const Json::Value& b : info) {
      if (networkStopFlag) return 7523;
      // The cheap weak sum filters candidates, and only those candidates pay for an MD5 over the
      // window.
      if (EncodeUtil::jsonToString(b["adler32"]) != w) continue;
      if (FileFolderUtil::getDataMd5(bytes.data() + pos, B) == EncodeUtil::jsonToString(b["md5"])) {
        matched = true;
        break;
      }
    }
    // With no match and room to slide, the window moves one byte: bytes[pos] leaves and bytes[pos
    // + B] enters.
    if (!matched && S - pos - 1 >= B) {
      rs_rolling_rotate(&roll, static_cast<unsigned char>(bytes[pos]), static_cast<unsigned char>(bytes[pos + B]));
      ++pos;
      continue;
    }
    // Reached on a match or at the last window. Either the stretch before the match is flushed,
    // or, with no match, everything from `last` to the end is flushed and `pos = S` ends the loop.
    addStretch(last, matched ? pos - last : S - last);
    last = matched ? pos : S;
    if (matched) {
      const auto s = sums(pos, B);
      Json::Value e = element(out.size(), pos, B, s.first, s.second);
      e["match"] = "1";
      out.append(e);
      // After a match the window jumps a whole block. It is re-primed only if a full window
      // remains; otherwise the loop ends and the tail is flushed below. Example: S = 10, B = 4, a
      // match at 3 gives [0,3), matched [3,7), then tail [7,10).
      pos += B;
      last = pos;
      if (S - pos >= B) {
        rs_rolling_reset(&roll);
        rs_rolling_update(&roll, bytes.data() + pos, static_cast<size_t>(B));
      }
    } else {
      pos = S;
    }
  }
  if (last < S) addStretch(last, S - last);
  list = EncodeUtil::toJsonText(out);
  return 0;
}

// Turns the prepare reply into the signature text the rsync calls read. A failed result, a missing
// blocksize or an empty blockinfo each give a fixed minimal text. Otherwise every member is
// copied, blocksize is forced to a number, and only blockinfo entries whose size equals blocksize
// are kept, which drops a shorter tail block. A stop midway leaves `signature` empty.
void CUploadFile::makeSignatureJson(const std::string& reply, std::string& signature) {
  signature.clear();
  Json::Value v;
  int code = 0;
  std::string msg;
  if (!EncodeUtil::checkJsonResult(reply, v, code, msg)) {
    signature = "{\"result\":\"failure\",\"blocksize\":0,\"blockinfo\":[]}";
    return;
  }
  if (!v.isMember("blocksize")) {
    signature = "{\"result\":\"success\",\"blocksize\":0,\"blockinfo\":[]}";
    return;
  }
  // The block length goes on as a number whatever form the server gave it in.
  const int32_t bs = static_cast<int32_t>(numberOf(v["blocksize"]));
  const Json::Value& info = v["blockinfo"];
  if (!info.isArray() || info.empty()) {
    signature = "{\"result\":\"success\",\"blocksize\":" + std::to_string(bs) + ",\"blockinfo\":[]}";
    return;
  }
  Json::Value out(Json::objectValue);
  for (const std::string& name : v.getMemberNames()) {
    if (networkStopFlag) return;
    // The name test ignores case, so a member such as "BlockInfo" is dropped too, and the filtered
    // "blockinfo" takes its place.
    if (StringUtil::toLower(name) == "blockinfo") continue;
    out[name] = v[name];
  }
  out["blocksize"] = bs;
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& b : info) {
    if (networkStopFlag) return;
    if (StringUtil::toInt64(EncodeUtil::getJsonString(b, "size", "0")) == bs) kept.append(b);
  }
  out["blockinfo"] = kept;
  signature = EncodeUtil::toJsonText(out);
}

// Accepts a resume plan only if it is non-empty, its sizes add up to the current file size, and
// every block's recomputed MD5 equals the listed one after lowercasing.
bool CUploadFile::tempPlanMatches(const std::string& list, const std::string& path, int64_t size) {
  Json::Value plan;
  if (!EncodeUtil::getJsonValue(list, plan) || !plan.isArray() || plan.empty()) return false;
  int64_t total = 0;
  for (const Json::Value& e : plan) total += numberOf(e["size"]);
  if (total != size) return false;
  for (const Json::Value& e : plan) {
    std::string md5;
    if (calcBlockMd5(path, md5, numberOf(e["offset"]), numberOf(e["size"])) != 0) return false;
    if (StringUtil::toLower(EncodeUtil::jsonToString(e["md5"])) != md5) return false;
  }
  return true;
}

// Chooses how the list is built. A "temp" reply resumes, or re-plans if the file changed. An empty
// blockinfo or an empty file gets a plain split. Otherwise a filtered signature drives a four-step
// rsync pipeline through two work files: delta, block delta, piece list, block list. Each
// resulting block is then checked against the file as it is now.
int CUploadFile::rsyncCheckBlock(const std::string& reply, const std::string& path, std::string& list) {
  auto trace = [](const std::string& text) { outputDebugText(traceSwitch, text); };
  list.clear();
  const int64_t S = fileLength(path);
  if (S < 0) return 7519;
  // Declared before the first return that follows it, so the work files are removed on every later
  // exit.
  WorkFiles work;
  work.delta = makeUploadTempFile("delta");
  work.blockDelta = makeUploadTempFile("block_delta");
  if (work.delta.empty() || work.blockDelta.empty() || path.empty()) return 7707;

  Json::Value v;
  if (!EncodeUtil::getJsonValue(reply, v) || !v.isObject() || !v.isMember("blockinfo") || v["blockinfo"].isNull()) {
    trace("error: OV_ERR::FL_UPLOAD_CHECK_BLOCKS, json is invalid, blockinfo must exist, json:" + reply);
    return 7519;
  }
  if (v["type"].isString() && v["type"].asString() == "temp") {
    const int rc = checkTempBlocks(reply, path, list);
    // A resume error comes back with whatever partial list was built, and a fitting plan comes
    // back with 0.
    if (rc != 0 || tempPlanMatches(list, path, S)) return rc;
    // The unfinished upload no longer fits the file: a fresh plan goes out.
    list.clear();
    Json::Value fresh(Json::objectValue);
    fresh["blocksize"] = v["blocksize"];
    fresh["blockinfo"] = Json::Value(Json::arrayValue);
    // The blockinfo is replaced with an empty array, so checkBlocks splits the file evenly using
    // the server's block length.
    return checkBlocks(EncodeUtil::toJsonText(fresh), path, list);
  }
  if (networkStopFlag) return 7519;
  if ((v["blockinfo"].isArray() && v["blockinfo"].empty()) || S == 0) return checkBlocks(reply, path, list);
  if (networkStopFlag) return 7519;
  std::string signature;
  makeSignatureJson(reply, signature);
  Json::Value sig;
  if (!EncodeUtil::getJsonValue(signature, sig)) {
    trace("error: OV_ERR::FL_UPLOAD_CHECK_BLOCKS, json is invalid, get json value failed, json:" + reply);
    return 7519;
  }
  // If filtering left no full-size server blocks, the signature's blocksize drives a plain split
  // instead.
  if (sig["blockinfo"].isArray() && sig["blockinfo"].empty()) return checkBlocks(signature, path, list);
  trace("\r\nfile delta*********************\r\n" + signature);

  const std::wstring local = EncodeUtil::utf8ToWide(path);
  const std::wstring delta = EncodeUtil::utf8ToWide(work.delta);
  const std::wstring blockDelta = EncodeUtil::utf8ToWide(work.blockDelta);
  file_blocks* pieces = nullptr;
  block_list* blocks = nullptr;
  // Holds references to the two pointers, so it frees whatever the later calls store in them,
  // whichever return is taken.
  struct Free {
    file_blocks*& p;
    block_list*& b;
    ~Free() {
      file_blocks_free(&p);
      block_list_free(&b);
    }
  } freeLists{pieces, blocks};
  auto failed = [&](const char* step, int rc) {
    trace(std::string("error: OV_ERR::FL_UPLOAD_CHECK_BLOCKS, ") + step + " failed, error code:" + std::to_string(rc));
    return 7519;
  };
  // Each step reads the file the previous one wrote, so the order is fixed. Any nonzero code is
  // logged and mapped to 7519.
  if (int rc = file_jsonsig_delta(signature.c_str(), local.c_str(), delta.c_str())) return failed("file_jsonsig_delta", rc);
  if (networkStopFlag) return 7519;
  if (int rc = file_jsonsig_block_delta(signature.c_str(), delta.c_str(), blockDelta.c_str()))
    return failed("file_jsonsig_block_delta", rc);
  if (networkStopFlag) return 7519;
  int rc = file_block_delta_list(blockDelta.c_str(), &pieces);
  if (rc || !pieces) return failed("file_block_delta_list", rc);
  if (networkStopFlag) return 7519;
  rc = file_blocks_to_block_list(pieces, &blocks);
  if (rc || !blocks) return failed("file_blocks_to_block_list", rc);

  // file_ may still be open from init; it is reopened only if it has been closed.
  if (!file_.isOpen()) file_.open(local, L"rb");
  if (!file_.isOpen()) {
    trace("error: OV_ERR::FL_UPLOAD_CHECK_BLOCKS, open file failed " + path);
    return 7519;
  }
  // Collects the MD5 of every server block from the unfiltered reply, including blocks that the
  // signature filtering dropped.
  std::set<std::string> serverMd5;
  for (const Json::Value& b : v["blockinfo"]) {
    if (networkStopFlag) return 7519;
    serverMd5.insert(EncodeUtil::jsonToString(b["md5"]));
  }
  std::vector<char> buf(blocks->block_len > 0 ? blocks->block_len : 1);
  Json::Value out(Json::arrayValue);
  int64_t p = 0;
  // `p` adds up the entry lengths, so offsets run contiguously from 0 whatever the rsync list
  // said.
  for (uint32_t i = 0; i < blocks->count; ++i) {
    if (networkStopFlag) return 7519;
    const block_list_entry& entry = blocks->entries[i];
    std::string md5 = entry.md5;
    std::string weak = entry.adler32;
    bool copy = !entry.literal;
    // A copy entry is reread at `p` and rehashed. It stays a match only if the server holds that
    // current MD5. A mismatch with rsync's MD5 is only traced, and the new MD5 is used either way.
    if (copy) {
      if (entry.length > buf.size()) buf.resize(entry.length);
      const int n = file_.readAt(buf.data(), p, static_cast<int>(entry.length));
      if (n != static_cast<int>(entry.length)) {
        trace("error: OV_ERR::FL_UPLOAD_CHECK_BLOCKS, read file failed read_size = " + std::to_string(n) +
              ",block_size = " + std::to_string(entry.length));
        return 7519;
      }
      const std::string now = FileFolderUtil::getDataMd5(buf.data(), n);
      if (StringUtil::toLower(now) != StringUtil::toLower(md5)) {
        trace("\r\nindex=" + std::to_string(i) + ",offset=" + std::to_string(p) + ",size=" +
              std::to_string(entry.length) + ",adler32=" + weak + ",md5=" + md5 + ",new md5=" + now + "\r\n");
      }
      md5 = now;
      copy = serverMd5.count(now) > 0;
      // A piece that turned literal goes out with the sums of its bytes now.
      if (!copy) weak = hex8(rs_weak_sum(buf.data(), n));
    }
    Json::Value e = element(i, p, entry.length, weak, md5);
    if (copy) e["match"] = 1;
    out.append(e);
    p += entry.length;
  }
  if (networkStopFlag) return 7519;
  list = EncodeUtil::toJsonText(out);
  trace("\r\nrsyncCheckBlock " + std::to_string(fileId_.load()) + " result:" + list);
  return 0;
}

// Sends the block list to /blocks/start, with each entry cut down to five fields so match and
// delta_offset are not sent. An empty or unparsable list returns 7524 without sending. A 5xx
// status, or a 7516 while stopping, returns 7516. Otherwise a successful result returns 0, and a
// failed one sets `errNo` to the server's code and returns 7524.
int CUploadFile::sendBlocksStart(const std::string& list, std::string& reply, const std::string& fileIdText,
                                 int& errNo) {
  Json::Value blocks;
  if (!EncodeUtil::getJsonValue(list, blocks) || !blocks.isArray() || blocks.empty()) return 7524;
  Json::Value plan(Json::arrayValue);
  for (const Json::Value& b : blocks) {
    if (networkStopFlag) return 7524;
    Json::Value e(Json::objectValue);
    for (const char* name : {"index", "offset", "size", "adler32", "md5"}) e[name] = b[name];
    plan.append(e);
  }
  JobRequest request;
  request.url = ApiBaseUrl.get() + "/blocks/start";
  request.fields["fileid"] = fileIdText;
  // Trailing newlines that toJsonText adds are trimmed from the field.
  request.fields["block"] = StringUtil::trim(EncodeUtil::toJsonText(plan), "\n");
  request.fields["deviceid"] = uploadDeviceId.get();
  const int rc = sendWithRetries(*this, request);
  reply = request.reply;
  if (rc == 7516 && networkStopFlag) return 7516;
  if (request.status >= 500 && request.status <= 599) return 7516;
  Json::Value v;
  int code = 0;
  std::string msg;
  if (EncodeUtil::checkJsonResult(reply, v, code, msg)) return 0;
  errNo = code;
  return 7524;
}
