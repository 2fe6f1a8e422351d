// The test server against a plain libcurl client: sessions, the block upload
// and download protocol, listings and changes, shares, faults, TLS and restarts.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <random>
#include <set>

#include "curl_client.h"
#include "support/child_process.h"
#include "support/test_env.h"
#include "testserver/sums.h"
#include "testserver/test_server.h"

using testserver::Fault;
using testserver::FaultKind;
using testserver::TestServer;

namespace {

// Any parse error yields a null Value, so lookups on it give empty strings and zeros and the
// test's EXPECTs fail instead of throwing.
Json::Value json(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errs;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  if (!r->parse(text.data(), text.data() + text.size(), &v, &errs)) return Json::Value();
  return v;
}

// Writes v on one line, the form the request bodies and failure messages use.
std::string compact(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

// The same seed always gives the same n bytes, which keeps the upload tests repeatable; each char
// takes the low byte of one Mersenne Twister draw.
std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// One slice of a file as the block protocol describes it: offset and length plus the weak sum and
// the MD5, both in hex.
struct Block {
  int64_t offset, size;
  std::string weak, md5;
};

// Form encoding of a value: unreserved bytes stay, a blank becomes "%20" or
// "+", everything else %XX.
std::string formEncode(const std::string& text, bool blankAsPlus = false) {
  // %XX uses upper-case hex digits: a blank without blankAsPlus becomes %20, the high nibble 2 and
  // the low nibble 0, and each byte of a multi-byte UTF-8 character is escaped on its own.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // unsigned char keeps bytes above 127 non-negative for isalnum and for the shift.
  for (unsigned char ch : text) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out += static_cast<char>(ch);
    } else if (ch == ' ' && blankAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

// Splits data into blocks of bs bytes, the last holding what remains. Example: 716813 bytes with
// bs 262144 give blocks at 0, 262144 and 524288, the last 192525 bytes long. Empty data gives no
// blocks.
std::vector<Block> cut(const std::string& data, int64_t bs) {
  std::vector<Block> out;
  for (int64_t off = 0; off < static_cast<int64_t>(data.size()); off += bs) {
    std::string piece = data.substr(off, bs);
    out.push_back({off, static_cast<int64_t>(piece.size()), testserver::weakHex(piece), testserver::md5Hex(piece)});
  }
  return out;
}

// Describes block b at position index in the form the block routes take; the weak sum goes under
// the "adler32" key.
Json::Value blockJson(const Block& b, size_t index) {
  Json::Value j;
  j["adler32"] = b.weak;
  j["index"] = static_cast<Json::UInt>(index);
  j["md5"] = b.md5;
  j["offset"] = static_cast<Json::Int64>(b.offset);
  j["size"] = static_cast<Json::Int64>(b.size);
  return j;
}

// Starts a fresh test server for each test and adds two users in the same domain.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(srv.start());
    ann = srv.addUser("corp", "ann", "secret");
    bob = srv.addUser("corp", "bob", "pw2");
  }
  std::string url(const std::string& route) { return srv.apiUrl(route); }
  // Checks transport and HTTP status but parses the reply even when they fail, so the caller's own
  // checks still report the content.
  Json::Value call(CurlClient& c, const std::string& route, const std::string& body) {
    HttpResult r = c.post(url(route), body);
    EXPECT_EQ(r.code, CURLE_OK) << route;
    EXPECT_EQ(r.status, 200) << route;
    return json(r.body);
  }
  // On success the session cookie stays in c's handle, so later calls through c carry it.
  // ASSERT_EQ here only returns from this helper, not from the test.
  void login(CurlClient& c, const std::string& user, const std::string& pw) {
    Json::Value v = call(c, "/user/login", "user=" + user + "&password=" + pw + "&domain=corp&client=windows&version=2.0.0.1");
    ASSERT_EQ(v["result"].asString(), "success") << compact(v);
  }
  // Uploads `data` through the block protocol (blocks sent in reverse order);
  // returns the file id.
  int64_t uploadBlocks(CurlClient& c, const std::string& remotePath, const std::string& data, int64_t bs,
                       bool* instant = nullptr) {
    // When start reports instant the server already holds the content, so no blocks are sent.
    bool inst = false;
    int64_t id = startUpload(c, remotePath, data, &inst);
    if (instant) *instant = inst;
    if (!inst) sendBlocks(c, id, data, bs);
    return id;
  }
  // "/files/start" of `data` at `remotePath` (the file description form-encoded).
  int64_t startUpload(CurlClient& c, const std::string& remotePath, const std::string& data, bool* instant) {
    Json::Value file;
    file["hash"] = testserver::md5Hex(data);
    file["size"] = static_cast<Json::UInt64>(data.size());
    // The name is what follows the last slash or backslash; with neither, find_last_of gives npos
    // and npos + 1 wraps to 0, so the whole path is used.
    file["name"] = remotePath.substr(remotePath.find_last_of("/\\") + 1);
    file["remote_path"] = remotePath;
    file["parent"] = "-1";
    file["type"] = 1;
    // The JSON is form-encoded so its quotes, braces, slashes and blanks survive the form body.
    Json::Value start = call(c, "/files/start", "deviceid=0123456789abcdef0123&file=" + formEncode(compact(file)));
    EXPECT_EQ(start["result"].asString(), "success") << compact(start);
    *instant = start["instant"].asString() == "true";
    return start["fileid"].asInt64();
  }
  void sendBlocks(CurlClient& c, int64_t id, const std::string& data, int64_t bs) {
    // While the upload is open the test expects onemeta to answer errno 601 for the new id.
    EXPECT_EQ(call(c, "/files/onemeta", "fileid=" + std::to_string(id))["errno"].asInt(), 601);
    Json::Value prep = call(c, "/blocks/prepare", "fileid=" + std::to_string(id) + "&version=all");
    EXPECT_EQ(prep["result"].asString(), "success");
    auto blocks = cut(data, bs);
    Json::Value list(Json::arrayValue);
    for (size_t i = 0; i < blocks.size(); ++i) list.append(blockJson(blocks[i], i));
    Json::Value st = call(c, "/blocks/start",
                          "block=" + compact(list) + "&deviceid=0123456789abcdef0123&fileid=" + std::to_string(id));
    EXPECT_EQ(st["result"].asString(), "success") << compact(st);
    // If the server already holds every block it reports completed and nothing is uploaded.
    if (st["completed"].asString() == "true") return;
    // Counts k down from the last block to 0: k-- > 0 tests before decrementing, so the unsigned k
    // never wraps. Block 0 is thus sent last, and only its reply may report complete.
    for (size_t k = blocks.size(); k-- > 0;) {
      HttpResult r = c.multipart(url("/blocks/upload"), "blockdata", data.substr(blocks[k].offset, blocks[k].size),
                                 {{"block", compact(blockJson(blocks[k], k))},
                                  {"file_field", "blockdata"},
                                  {"file_name", "filename"},
                                  {"fileid", std::to_string(id)}});
      Json::Value v = json(r.body);
      EXPECT_EQ(v["result"].asString(), "success") << r.body;
      // A missing or non-boolean member counts as false; complete must be true exactly on the
      // final upload.
      EXPECT_EQ(v["complete"].isBool() && v["complete"].asBool(), k == 0) << r.body;
    }
  }

  TestServer srv;
  // Ids of the two fixture users, filled by SetUp.
  int64_t ann = 0, bob = 0;
};

// Checks weakHex against fixed vectors: empty input, short inputs, single high bytes and all 256
// byte values in order.
TEST(WeakSum, VectorsOfTheProtocol) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const struct {
    std::string bytes;
    const char* hex;
  } cases[] = {{"", "00000000"},         {"abc", "024a0126"},         {"\x80", "ff80ff80"},
               {"\xff", "ffffffff"},     {"\xff\x01", "ffff0000"},    {all, "6a80ff80"}};
  for (auto& c : cases) EXPECT_EQ(testserver::weakHex(c.bytes), c.hex) << c.hex;
}

TEST_F(ServerTest, LoginSetsASessionCookieThatLaterRequestsNeed) {
  CurlClient c;
  // No login yet, so the test expects failure with errno 608.
  Json::Value noSession = call(c, "/files/meta", "userid=1&start=0&");
  EXPECT_EQ(noSession["result"].asString(), "failure");
  EXPECT_EQ(noSession["errno"].asInt(), 608);

  const struct {
    std::string body;
    int err;
  } refused[] = {{"user=ann&password=wrong&domain=corp", 604},
                 {"user=ann&password=secret&domain=nowhere", 633},
                 {"user=&password=secret&domain=corp", 670}};
  // Wrong password, unknown domain and empty user each get their own errno through the same
  // client.
  for (auto& r : refused) EXPECT_EQ(call(c, "/user/login", r.body)["errno"].asInt(), r.err) << r.body;

  // Asks for compressed content; the check below expects a plain reply with no Content-Encoding
  // header.
  HttpResult r = c.post(url("/user/login"), "user=ann&password=secret&domain=corp&client=windows&version=1",
                        {"Accept-Encoding: gzip,deflate,sdch"});
  EXPECT_NE(r.headers.find("Set-Cookie: OVSESSID="), std::string::npos) << r.headers;
  EXPECT_EQ(r.headers.find("Content-Encoding"), std::string::npos);
  EXPECT_EQ(json(r.body)["userid"].asString(), std::to_string(ann));
  EXPECT_EQ(call(c, "/files/meta", "userid=1&start=0&")["result"].asString(), "success");
  // The server logs requests by route: the first meta call came without a cookie, the second with
  // a valid session and its parsed fields.
  auto log = srv.requests("/files/meta");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_FALSE(log[0].hasCookie);
  EXPECT_TRUE(log[1].sessionValid);
  EXPECT_EQ(log[1].fields.at("start"), "0");
  // The logged login keeps the field but masks its value.
  EXPECT_EQ(srv.requests("/user/login").back().fields.at("password"), "******");

  // Raw blanks around the equals sign; the log shows the server keeps key empty_data and value 1.
  EXPECT_EQ(call(c, "/user/logout", "empty_data = 1")["result"].asString(), "success");
  EXPECT_EQ(srv.requests("/user/logout").back().fields.at("empty_data"), "1");
  // After logout the same cookie no longer gives a session.
  EXPECT_EQ(call(c, "/files/meta", "userid=1&start=0&")["errno"].asInt(), 608);
}

TEST_F(ServerTest, BlockUploadRoundTripsWholeAndByBlocksAndRepeatsInstantly) {
  CurlClient c;
  login(c, "ann", "secret");
  srv.mkdir(ann, "/docs");
  // 700 KiB plus 13 bytes, so 256 KiB blocks make two full ones and a short last one.
  std::string data = randomBytes(700 * 1024 + 13, 1);
  // Backslash separators in the remote path; the stored path below uses slashes.
  int64_t id = uploadBlocks(c, "\\docs\\big.bin", data, 262144);
  ASSERT_EQ(srv.readFile(ann, "/docs/big.bin"), data);

  Json::Value one = call(c, "/files/onemeta", "fileid=" + std::to_string(id));
  EXPECT_EQ(one["total"].asInt(), 1);
  EXPECT_EQ(one["files"]["hash"].asString(), testserver::md5Hex(data));
  EXPECT_EQ(one["files"]["size"].asString(), std::to_string(data.size()));  // every member a text
  EXPECT_EQ(one["files"]["path"].asString(), "/docs/big.bin");

  HttpResult whole = c.post(url("/files/data"), "fileid=" + std::to_string(id) + "&version=head");
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body == data);

  Json::Value meta = call(c, "/blocks/meta", "fileid=" + std::to_string(id) + "&version=current");
  // Three blocks, matching the client's own cut of the same data at the same size.
  ASSERT_EQ(meta["blockinfo"].size(), 3u);
  std::string joined;
  for (auto& b : meta["blockinfo"]) {
    // Fetches each block by its index and checks its bytes against the sums the server reported
    // for it.
    HttpResult r = c.post(url("/blocks/data"), "fileid=" + std::to_string(id) + "&index=" + b["index"].asString());
    EXPECT_EQ(testserver::md5Hex(r.body), b["md5"].asString());
    EXPECT_EQ(testserver::weakHex(r.body), b["adler32"].asString());
    joined += r.body;
  }
  EXPECT_TRUE(joined == data);

  bool instant = false;
  // Same content at another path: the whole-file hash is known, so start answers instant and the
  // copy gets a new id without any block upload.
  int64_t copy = uploadBlocks(c, "/copy.bin", data, 262144, &instant);
  EXPECT_TRUE(instant);
  EXPECT_NE(copy, id);
  EXPECT_EQ(srv.readFile(ann, "/copy.bin"), data);
  EXPECT_TRUE(srv.requests("/blocks/upload").size() == 3u);  // only the first upload sent blocks
}

TEST_F(ServerTest, UnfinishedUploadResumesAndAWrongWholeHashIsRefused) {
  CurlClient c;
  login(c, "ann", "secret");
  std::string data = randomBytes(600 * 1024, 2);
  auto blocks = cut(data, 262144);
  Json::Value file;
  file["hash"] = testserver::md5Hex(data);
  file["size"] = static_cast<Json::UInt64>(data.size());
  file["name"] = "r.bin";
  file["remote_path"] = "/r.bin";
  file["parent"] = "0";
  // The file description goes raw here, not form-encoded, with a one-letter device id.
  std::string startBody = "deviceid=d&file=" + compact(file);
  int64_t id = call(c, "/files/start", startBody)["fileid"].asInt64();
  Json::Value list(Json::arrayValue);
  for (size_t i = 0; i < blocks.size(); ++i) list.append(blockJson(blocks[i], i));
  call(c, "/blocks/start", "block=" + compact(list) + "&deviceid=d&fileid=" + std::to_string(id));
  // Only block 0 is sent, leaving the upload unfinished.
  c.multipart(url("/blocks/upload"), "blockdata", data.substr(0, blocks[0].size),
              {{"block", compact(blockJson(blocks[0], 0))}, {"fileid", std::to_string(id)}});

  // A new start of the same file keeps its id and the block received so far.
  EXPECT_EQ(call(c, "/files/start", startBody)["fileid"].asInt64(), id);
  Json::Value prep = call(c, "/blocks/prepare", "fileid=" + std::to_string(id) + "&version=all");
  // A temp entry with per-block finished flags: block 0 kept, block 1 still missing.
  EXPECT_EQ(prep["type"].asString(), "temp");
  ASSERT_EQ(prep["blockinfo"].size(), 3u);
  EXPECT_EQ(prep["blockinfo"][0]["finished"].asInt(), 1);
  EXPECT_EQ(prep["blockinfo"][1]["finished"].asInt(), 0);

  // Bytes that do not match the block's sums are refused.
  Json::Value bad = json(c.multipart(url("/blocks/upload"), "blockdata", std::string(blocks[1].size, 'x'),
                                     {{"block", compact(blockJson(blocks[1], 1))}, {"fileid", std::to_string(id)}})
                             .body);
  EXPECT_EQ(bad["errno"].asInt(), 619);

  // Blocks that agree with their sums but not with the announced whole-file MD5.
  std::string other = randomBytes(data.size(), 3);
  // A different file of the same size cut the same way, so each block matches its own sums while
  // the announced whole MD5 stays that of data.
  auto ob = cut(other, 262144);
  Json::Value olist(Json::arrayValue);
  for (size_t i = 0; i < ob.size(); ++i) olist.append(blockJson(ob[i], i));
  // Announces the other file's blocks under the same file id.
  call(c, "/blocks/start", "block=" + compact(olist) + "&deviceid=d&fileid=" + std::to_string(id));
  Json::Value last;
  for (size_t k = 0; k < ob.size(); ++k)
    last = json(c.multipart(url("/blocks/upload"), "blockdata", other.substr(ob[k].offset, ob[k].size),
                            {{"block", compact(blockJson(ob[k], k))}, {"fileid", std::to_string(id)}})
                    .body);
  // Only the final block's reply is checked: errno 618 there, and nothing stored at /r.bin.
  EXPECT_EQ(last["errno"].asInt(), 618);
  EXPECT_FALSE(srv.find(ann, "/r.bin"));
}

TEST_F(ServerTest, ListingsAndUpdatesFollowChanges) {
  CurlClient c;
  login(c, "ann", "secret");
  srv.putFile(ann, "/a/one.txt", "1");
  int64_t two = srv.putFile(ann, "/a/two.txt", "22");
  // The query follows an ampersand rather than a question mark, and the listing is fetched with
  // GET.
  Json::Value folders = json(c.get(url("/files/meta&type=folder&all=false")).body);
  ASSERT_EQ(folders["files"].size(), 1u);
  EXPECT_EQ(folders["files"][0]["path"].asString(), "/a");
  EXPECT_FALSE(folders["files"][0].isMember("privilege"));  // marks an own listing
  // The full listing holds the folder /a and its two files.
  EXPECT_EQ(call(c, "/files/meta", "userid=1&start=0&")["files"].size(), 3u);

  for (auto& e : srv.list(ann)) srv.setMtime(e.id, 1000000000);  // 2001-09-09 09:46:40 in Shanghai
  // Every entry's mtime of 1000000000 lies before this cutoff, so only the changes made below show
  // in the updates.
  std::string since = "2001-09-10 00:00:00";
  // A cutoff in the future reports nothing.
  EXPECT_EQ(call(c, "/files/updates", "userid=1&lutime=2030-01-01 00:00:00")["files"].size(), 0u);

  EXPECT_EQ(call(c, "/files/rename", "fileid=" + std::to_string(two) + "&newname=zwei.txt")["result"].asString(), "success");
  // %2f carries the slash inside the path; a second delete of the same path is refused with 601.
  EXPECT_EQ(call(c, "/files/delete", "path=/a%2fone.txt")["result"].asString(), "success");
  EXPECT_EQ(call(c, "/files/delete", "path=/a%2fone.txt")["errno"].asInt(), 601);
  EXPECT_EQ(call(c, "/files/create", "name=b&type=0&path=/a")["result"].asString(), "success");
  // Creating the same folder twice is refused with 600.
  EXPECT_EQ(call(c, "/files/create", "name=b&type=0&path=/a")["errno"].asInt(), 600);

  Json::Value upd = call(c, "/files/updates", "userid=1&lutime=" + since);
  std::map<std::string, std::string> seen;  // path -> status
  for (auto& f : upd["files"]) seen[f["path"].asString()] = f["status"].asString();
  // Status 0 for the created and the renamed item, 2 for the deleted one.
  EXPECT_EQ(seen, (std::map<std::string, std::string>{{"/a/b", "0"}, {"/a/one.txt", "2"}, {"/a/zwei.txt", "0"}}));

  Json::Value exist = call(c, "/files/exist", "parentid=" + std::to_string(srv.find(ann, "/a")->id) + "&name=b");
  EXPECT_EQ(exist["file"]["path"].asString(), "/a/b");
  // No match gives a null file member rather than an error.
  EXPECT_TRUE(call(c, "/files/exist", "parentid=0&name=none")["file"].isNull());

  orvatest::TempDir local;
  orvatest::writeFile(local / "zwei.txt", "22");
  // The local folder holds only the renamed file; the deleted one is not reported, the new folder
  // b is.
  EXPECT_EQ(srv.compareWithLocal(ann, "/a", local.path()), "only on the server: /b\n");
}

// A "newname" beginning with "/" moves the item to that path in one request:
// the id stays, a folder takes its subtree along, and the refusals leave the
// tree as it was.
TEST_F(ServerTest, RenameToAPathMovesTheItemKeepingItsId) {
  CurlClient c;
  login(c, "ann", "secret");
  const int64_t file = srv.putFile(ann, "/a/one.txt", "1");
  const int64_t folder = srv.mkdir(ann, "/a/sub");
  srv.putFile(ann, "/a/sub/in.txt", "in");
  srv.mkdir(ann, "/b");
  srv.putFile(ann, "/b/taken.txt", "t");
  auto rename = [&](int64_t id, const std::string& to) {
    // Slashes in the target are percent-encoded like any other reserved byte.
    return call(c, "/files/rename", "fileid=" + std::to_string(id) + "&newname=" + formEncode(to, false));
  };

  Json::Value moved = rename(file, "/b/uno.txt");
  ASSERT_EQ(moved["result"].asString(), "success") << compact(moved);
  EXPECT_EQ(moved["file"]["path"].asString(), "/b/uno.txt");
  EXPECT_EQ(srv.find(ann, "/b/uno.txt")->id, file);
  EXPECT_EQ(srv.find(ann, "/b/uno.txt")->parent, srv.find(ann, "/b")->id);
  // Moving a folder to the root takes its content along.
  EXPECT_EQ(rename(folder, "/sub")["result"].asString(), "success");
  EXPECT_EQ(srv.readFile(ann, "/sub/in.txt"), "in");

  // Entry count before the refused moves.
  const auto before = srv.list(ann, true);
  // A target name already taken gives 600, a missing parent 601.
  EXPECT_EQ(rename(file, "/b/taken.txt")["errno"].asInt(), 600);
  EXPECT_EQ(rename(file, "/none/uno.txt")["errno"].asInt(), 601);
  // Into its own subtree: 601 while /sub/deeper is missing, 602 once it exists.
  EXPECT_EQ(rename(folder, "/sub/deeper/sub")["errno"].asInt(), 601);
  srv.mkdir(ann, "/sub/deeper");
  EXPECT_EQ(rename(folder, "/sub/deeper/sub")["errno"].asInt(), 602);
  // The root itself is no valid target.
  EXPECT_EQ(rename(file, "/")["errno"].asInt(), 602);
  EXPECT_EQ(srv.find(ann, "/b/uno.txt")->id, file);
  // The refusals left the tree as it was; only the mkdir added an entry.
  EXPECT_EQ(srv.list(ann, true).size(), before.size() + 1);  // only /sub/deeper was added
}

TEST_F(ServerTest, SharesAndGroupFilesAppearInTheReceiverListing) {
  srv.putFile(bob, "/proj/plan.txt", "p");
  int64_t proj = srv.find(bob, "/proj")->id;
  // Shares bob's folder with ann in role 1.
  srv.share(proj, ann, 1);
  int64_t team = srv.addGroup("team");
  srv.addGroupMember(team, ann);
  srv.putFile(team, "/reports/q1.doc", "q");

  CurlClient c;
  login(c, "ann", "secret");
  Json::Value got = json(c.get(url("/share/receive&filetype=all&sharetype=user&all=true")).body);
  ASSERT_EQ(got["files"].size(), 2u);
  // The shared folder comes first, then its content, with bob as owner and owner type 0.
  EXPECT_EQ(got["files"][0]["path"].asString(), "/proj");
  EXPECT_EQ(got["files"][1]["path"].asString(), "/proj/plan.txt");
  EXPECT_EQ(got["files"][1]["owner_name"].asString(), "bob");
  EXPECT_EQ(got["files"][1]["owner_type"].asString(), "0");
  EXPECT_EQ(got["files"][1]["privilege"].size(), 2u);  // role 1: preview, download

  Json::Value groups = json(c.get(url("/share/receive&filetype=folder&sharetype=group&all=true")).body);
  ASSERT_EQ(groups["files"].size(), 1u);
  EXPECT_EQ(groups["files"][0]["owner_name"].asString(), "team");
  // Group content shows the group as owner with owner type 1.
  EXPECT_EQ(groups["files"][0]["owner_type"].asString(), "1");

  Json::Value one = call(c, "/share/receive", "sharetype=user&fileid=" + std::to_string(proj));
  EXPECT_EQ(one["total"].asInt(), 1);
  // The folder is a user share, so a group lookup finds none.
  EXPECT_EQ(call(c, "/share/receive", "sharetype=group&fileid=" + std::to_string(proj))["total"].asInt(), 0);
  // Read-only share: no writes into it.
  EXPECT_EQ(call(c, "/files/create", "parentid=" + std::to_string(proj) + "&name=x&type=0")["errno"].asInt(), 603);
  // A group member may create folders in the group's folder.
  EXPECT_EQ(call(c, "/files/create", "parentid=" + std::to_string(srv.find(team, "/reports")->id) + "&name=x&type=0")
                ["result"].asString(), "success");
  EXPECT_TRUE(srv.find(team, "/reports/x"));
}

TEST_F(ServerTest, EveryFaultKindIsServedToTheNextMatchingRequest) {
  CurlClient c;
  // Fresh connections make the Drop case end in CURLE_GOT_NOTHING instead of a silent retry on a
  // reused connection.
  c.freshConnections();
  login(c, "ann", "secret");
  std::string data = randomBytes(300000, 4);
  int64_t id = srv.putFile(ann, "/f.bin", data);
  std::string body = "fileid=" + std::to_string(id) + "&version=head";
  // The third Fault member depends on the kind, as the checks show: status code, errno, bytes kept
  // or delay in milliseconds. A status of 0 or a null body start skips that check.
  const struct {
    Fault fault;
    CURLcode code;
    long status;
    const char* bodyStart;
  } cases[] = {
      {{FaultKind::Status, "/files/data", 503, 1, "", ""}, CURLE_OK, 503, "injected"},
      {{FaultKind::Errno, "/files/data", 605, 1, "", ""}, CURLE_OK, 200, "{\"errno\":605"},
      {{FaultKind::CutBody, "/files/data", 1000, 1, "", ""}, CURLE_PARTIAL_FILE, 200, nullptr},
      {{FaultKind::Drop, "/files/data", 0, 1, "", ""}, CURLE_GOT_NOTHING, 0, nullptr},
      {{FaultKind::Delay, "/files/data", 300, 1, "", ""}, CURLE_OK, 200, nullptr},
  };
  for (auto& k : cases) {
    srv.armFault(k.fault);
    auto t0 = std::chrono::steady_clock::now();
    HttpResult r = c.post(url("/files/data"), body);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    int kind = static_cast<int>(k.fault.kind);
    EXPECT_EQ(r.code, k.code) << kind;
    // Drop gets no response, so its status is not checked.
    if (k.status) {
      EXPECT_EQ(r.status, k.status) << kind;
    }
    if (k.bodyStart) {
      // rfind at position 0 checks that the body starts with the expected text.
      EXPECT_EQ(r.body.rfind(k.bodyStart, 0), 0u) << kind << r.body;
    }
    if (k.fault.kind == FaultKind::CutBody) {
      EXPECT_EQ(r.body.size(), 1000u);
    }
    if (k.fault.kind == FaultKind::Delay) {
      EXPECT_GE(ms, 300);
      EXPECT_TRUE(r.body == data);
    }
    // The same request right after returns the whole file, so each fault answered one request
    // only.
    EXPECT_TRUE(c.post(url("/files/data"), body).body == data) << "fault used once: " << kind;
  }
  // A fault that names a field waits for the request carrying it.
  srv.armFault({FaultKind::Errno, "/blocks/data", 617, 2, "index", "0"});
  // index 1 does not match the fault's field, so it gets the real second block: 300000 - 262144 =
  // 37856 bytes.
  EXPECT_EQ(c.post(url("/blocks/data"), "fileid=" + std::to_string(id) + "&index=1").body.size(), 300000u - 262144u);
  EXPECT_EQ(json(c.post(url("/blocks/data"), "fileid=" + std::to_string(id) + "&index=0").body)["errno"].asInt(), 617);
  // The request log records which fault kind answered.
  EXPECT_EQ(srv.requests("/blocks/data").back().fault, "errno");
}

TEST(ServerTls, HttpsWithATestCaAndStateKeptAcrossRestarts) {
  orvatest::TempDir dir;
  testserver::TestCertificates certs;
  ASSERT_TRUE(testserver::makeTestCertificates(dir.path(), certs));
  testserver::TestServerOptions opt;
  opt.dataDir = dir / "data";
  opt.certFile = certs.certFile;
  opt.keyFile = certs.keyFile;
  {
    TestServer srv(opt);
    ASSERT_TRUE(srv.start());
    int64_t ann = srv.addUser("corp", "ann", "pw");
    srv.putFile(ann, "/kept.txt", "kept");
    EXPECT_EQ(srv.baseUrl().rfind("https://127.0.0.1:", 0), 0u);
    // Without the test CA the certificate is not trusted, so the transfer fails.
    CurlClient untrusting;
    EXPECT_NE(untrusting.post(srv.apiUrl("/user/login"), "user=ann&password=pw&domain=corp").code, CURLE_OK);
  }
  TestServer again(opt);
  ASSERT_TRUE(again.start());
  // With the test CA the same login succeeds against the restarted server.
  CurlClient c(certs.caFile);
  HttpResult r = c.post(again.apiUrl("/user/login"), "user=ann&password=pw&domain=corp");
  ASSERT_EQ(r.code, CURLE_OK);
  EXPECT_EQ(json(r.body)["result"].asString(), "success");
  Json::Value list = json(c.post(again.apiUrl("/files/meta"), "userid=1&start=0&").body);
  ASSERT_EQ(list["files"].size(), 1u);
  EXPECT_EQ(list["files"][0]["path"].asString(), "/kept.txt");
}

TEST_F(ServerTest, NamesKeepTheirBlanksThroughCreateUploadRenameAndDelete) {
  CurlClient c;
  login(c, "ann", "secret");
  const struct {
    std::string name;
    bool blankAsPlus;  // how the client encodes its blanks
  } names[] = {{" lead.txt", false}, {"trail.txt ", true}, {"in side.txt", false}, {"报告 ", true}};
  for (auto& n : names) {
    // Drops leading and trailing blanks, e.g. " lead.txt" gives "lead.txt"; every name here holds
    // a non-blank, so find_first_not_of never returns npos.
    std::string trimmed = n.name.substr(n.name.find_first_not_of(' '));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    // The name without its blanks is another item; it must stay untouched.
    if (trimmed != n.name) srv.putFile(ann, "/" + trimmed + "/" + trimmed, "other");
    std::string enc = formEncode(n.name, n.blankAsPlus);
    std::string folder = "/" + n.name;
    std::string file = folder + "/" + n.name;
    // The brackets make leading and trailing blanks visible in failure messages.
    SCOPED_TRACE("[" + n.name + "]");

    Json::Value made = call(c, "/files/create", "name=" + enc + "&type=0&path=/");
    ASSERT_EQ(made["result"].asString(), "success") << compact(made);
    EXPECT_EQ(made["file"]["name"].asString(), n.name);
    EXPECT_EQ(made["file"]["path"].asString(), folder);
    // The same encoded name again is refused with 600.
    EXPECT_EQ(call(c, "/files/create", "name=" + enc + "&type=0&path=/")["errno"].asInt(), 600);

    std::string content = "bytes of [" + n.name + "]";
    int64_t id = uploadBlocks(c, file, content, 262144);
    EXPECT_EQ(srv.readFile(ann, file), content);
    Json::Value one = call(c, "/files/onemeta", "fileid=" + std::to_string(id));
    EXPECT_EQ(one["files"]["name"].asString(), n.name);
    EXPECT_EQ(one["files"]["path"].asString(), file);
    // Lookup by path instead of id; this reply holds a file array.
    EXPECT_EQ(call(c, "/files/onemeta", "path=" + formEncode(file, n.blankAsPlus))["file"][0]["id"].asInt64(), id);
    EXPECT_TRUE(c.post(url("/files/data"), "fileid=" + std::to_string(id)).body == content);

    std::string renamed = "old " + n.name;
    Json::Value ren = call(c, "/files/rename", "path=" + formEncode(file, n.blankAsPlus) + "&newname=" +
                                                   formEncode(renamed, n.blankAsPlus));
    ASSERT_EQ(ren["result"].asString(), "success") << compact(ren);
    EXPECT_EQ(ren["file"]["path"].asString(), folder + "/" + renamed);
    EXPECT_EQ(srv.readFile(ann, folder + "/" + renamed), content);

    Json::Value del = call(c, "/files/delete", "path=" + formEncode(folder + "/" + renamed, n.blankAsPlus));
    EXPECT_EQ(del["result"].asString(), "success") << compact(del);
    // The deleted entry stays in the store with status 2.
    EXPECT_EQ(srv.entry(id)->status, 2);
    if (trimmed != n.name) {
      EXPECT_EQ(srv.readFile(ann, "/" + trimmed + "/" + trimmed), "other");
    }
  }

  std::set<std::string> listed;
  Json::Value all = call(c, "/files/meta", "userid=1&start=0&");
  for (auto& f : all["files"]) listed.insert(f["path"].asString());
  // Deleted and renamed files are gone, the blank folders stay beside their trimmed twins, and the
  // twins keep their content.
  EXPECT_EQ(listed, (std::set<std::string>{"/ lead.txt", "/in side.txt", "/lead.txt", "/lead.txt/lead.txt",
                                           "/trail.txt", "/trail.txt ", "/trail.txt/trail.txt", "/报告",
                                           "/报告 ", "/报告/报告"}));

  // A name made only of blanks is no name; raw blanks around a value are layout.
  auto before = srv.list(ann, true);
  // %20%20 decodes to two blanks and + to one; both are refused with 602 for folders and files
  // alike.
  EXPECT_EQ(call(c, "/files/create", "name=%20%20&type=0&path=/")["errno"].asInt(), 602);
  EXPECT_EQ(call(c, "/files/create", "name=+&type=1&path=/")["errno"].asInt(), 602);
  // The + in the path decodes to the blank of /in side.txt; a new name of three blanks is refused.
  EXPECT_EQ(call(c, "/files/rename", "path=/in+side.txt&newname=+++")["errno"].asInt(), 602);
  Json::Value file;
  file["hash"] = testserver::md5Hex("x");
  file["size"] = 1;
  // A remote path whose name is only blanks.
  file["remote_path"] = "/  ";
  EXPECT_EQ(call(c, "/files/start", "deviceid=d&file=" + formEncode(compact(file)))["errno"].asInt(), 602);
  // None of the refused requests added an entry.
  EXPECT_EQ(srv.list(ann, true).size(), before.size());
  // Raw blanks around key and value are dropped, giving the name raw.
  EXPECT_EQ(call(c, "/files/create", "name = raw &type=0&path=/")["file"]["path"].asString(), "/raw");
}

TEST_F(ServerTest, ServerSideMovesAndRenamesKeepIdsAndShowInUpdates) {
  CurlClient c;
  login(c, "ann", "secret");
  srv.putFile(ann, "/src/sub/a.txt", "A");
  srv.putFile(ann, "/src/b.txt", "B");
  srv.putFile(ann, "/SRC/keep.txt", "K");  // differs only in case: not part of "/src"
  srv.putFile(ann, "/SRC/b.txt", "B2");
  srv.mkdir(ann, "/dst");
  std::map<std::string, int64_t> ids;
  // Records each id by path and sets every mtime before since, so updates show only later changes.
  for (auto& e : srv.list(ann)) {
    ids[e.path] = e.id;
    srv.setMtime(e.id, 1000000000);
  }
  const std::string since = "2001-09-10 00:00:00";
  // path -> id of the changes "/files/updates" reports
  auto updated = [&] {
    std::map<std::string, int64_t> out;
    Json::Value upd = call(c, "/files/updates", "userid=1&lutime=" + since);
    for (auto& f : upd["files"]) {
      // Every change here is a move or rename, reported with status 0.
      EXPECT_EQ(f["status"].asString(), "0");
      // Ids come as text, hence stoll.
      out[f["path"].asString()] = std::stoll(f["id"].asString());
    }
    return out;
  };
  auto paths = [&] {
    std::map<std::string, int64_t> out;
    Json::Value all = call(c, "/files/meta", "userid=1&start=0&");
    for (auto& f : all["files"])
      out[f["path"].asString()] = std::stoll(f["id"].asString());
    return out;
  };

  // An upload into the folder is still open while the folder moves.
  std::string late = randomBytes(1000, 7);
  // Starts true so the ASSERT shows start really reported a non-instant upload.
  bool instant = true;
  int64_t lateId = startUpload(c, "/src/sub/late.bin", late, &instant);
  ASSERT_FALSE(instant);

  // Moves /src into /dst; /SRC, differing only in case, must stay where it is.
  ASSERT_TRUE(srv.move(ann, "/src", "/dst"));
  std::map<std::string, int64_t> moved = {{"/dst/src", ids["/src"]},
                                          {"/dst/src/b.txt", ids["/src/b.txt"]},
                                          {"/dst/src/sub", ids["/src/sub"]},
                                          {"/dst/src/sub/a.txt", ids["/src/sub/a.txt"]}};
  // Only the moved subtree shows in updates, with the ids it had; the open upload is not listed.
  EXPECT_EQ(updated(), moved);
  Json::Value one = call(c, "/files/onemeta", "fileid=" + std::to_string(ids["/src/sub/a.txt"]));
  EXPECT_EQ(one["files"]["path"].asString(), "/dst/src/sub/a.txt");
  EXPECT_EQ(one["files"]["parent"].asString(), std::to_string(ids["/src/sub"]));
  EXPECT_EQ(call(c, "/files/onemeta", "fileid=" + std::to_string(ids["/src"]))["files"]["parent"].asString(),
            std::to_string(ids["/dst"]));
  EXPECT_EQ(srv.readFile(ann, "/dst/src/sub/a.txt"), "A");
  EXPECT_EQ(srv.readFile(ann, "/SRC/keep.txt"), "K");

  // Renames to a name with a trailing blank.
  ASSERT_TRUE(srv.rename(ann, "/dst/src", "src "));
  // The upload started before both moves finishes under the folder's current path.
  sendBlocks(c, lateId, late, 262144);
  EXPECT_EQ(srv.readFile(ann, "/dst/src /sub/late.bin"), late);
  auto after = paths();
  EXPECT_EQ(after.count("/dst/src"), 0u);
  EXPECT_EQ(after["/dst/src /sub/a.txt"], ids["/src/sub/a.txt"]);
  EXPECT_EQ(after["/dst/src /sub/late.bin"], lateId);
  EXPECT_EQ(after["/SRC/keep.txt"], ids["/SRC/keep.txt"]);
  EXPECT_EQ(updated().count("/dst/src /b.txt"), 1u);

  // Moving to the root gives the item parent 0.
  ASSERT_TRUE(srv.move(ann, "/dst/src /sub/a.txt", "/"));
  EXPECT_EQ(call(c, "/files/onemeta", "fileid=" + std::to_string(ids["/src/sub/a.txt"]))["files"]["parent"].asString(),
            "0");
  EXPECT_EQ(srv.readFile(ann, "/a.txt"), "A");

  const struct {
    bool move;
    const char* path;
    const char* arg;  // target folder or new name
    int err;
  } refused[] = {
      {true, "/dst", "/dst/src /sub", 602},   // into its own subtree
      {true, "/dst", "/dst", 602},            // into itself
      {true, "/SRC/b.txt", "/dst/src ", 600}, // the folder holds that name
      {true, "/dst/src ", "/nowhere", 601},
      {true, "/a.txt", "/dst/src /b.txt", 601},  // not a folder
      {true, "/missing", "/dst", 601},
      {false, "/dst/src /b.txt", "sub", 600},
      {false, "/dst/src /b.txt", "   ", 602},
      {false, "/dst/src /b.txt", "a/b", 602},
      {false, "/missing", "x", 601},
  };
  // Snapshots tree and changes; after the refusals, paths, mtimes and updates must match exactly,
  // index by index, which relies on list returning the same order.
  auto tree = srv.list(ann, true);
  auto changes = updated();
  for (auto& r : refused) {
    int err = 0;
    bool ok = r.move ? srv.move(ann, r.path, r.arg, &err) : srv.rename(ann, r.path, r.arg, &err);
    EXPECT_FALSE(ok) << r.path << " -> " << r.arg;
    EXPECT_EQ(err, r.err) << r.path << " -> " << r.arg;
  }
  auto same = srv.list(ann, true);
  ASSERT_EQ(same.size(), tree.size());
  for (size_t i = 0; i < same.size(); ++i) {
    EXPECT_EQ(same[i].path, tree[i].path);
    EXPECT_EQ(same[i].mtime, tree[i].mtime) << same[i].path;
  }
  EXPECT_EQ(updated(), changes);
}

// A second server on a port already served exits with 2 and one line naming
// the address, and the first keeps every request (no shared port).
TEST_F(ServerTest, ASecondServerOnATakenPortExitsTwoAndTheFirstStillAnswers) {
  orvatest::TempDir dir("second");
  // The fixture server already listens on this port.
  const std::string address = "127.0.0.1:" + std::to_string(srv.port());
  orvatest::ChildProcess second({orvatest::binDir() + "/orva-test-server", "--data", dir / "data", "--port",
                                 std::to_string(srv.port())},
                                {}, dir / "out");
  // The second process must exit by itself with code 2 and the one line below.
  const int rc = second.waitExit(20000);
  EXPECT_EQ(rc, 2) << second.output();
  EXPECT_EQ(second.output(), "orva-test-server: " + address + " is already in use\n");
  // Each fresh client opens its own connection, and every one must reach the first server.
  for (int k = 0; k < 10; ++k) {
    CurlClient c;
    login(c, "ann", "secret");
    EXPECT_EQ(call(c, "/files/meta", "userid=1&start=0&")["result"].asString(), "success");
  }
}

// A seeding tool edits the data folder of a server it has not started: each
// edit reaches the store, and the server serves it once it starts.
TEST(ServerNotStarted, EditsReachTheDataFolderAndAreServedAfterTheStart) {
  orvatest::TempDir dir("stopped");
  testserver::TestServerOptions opt;
  opt.dataDir = dir / "data";
  int64_t ann = 0, team = 0, proj = 0, dated = 0;
  {
    // This server object is never started; its edits must still reach opt.dataDir.
    TestServer seed(opt);
    ann = seed.addUser("corp", "ann", "secret");
    const int64_t bob = seed.addUser("corp", "bob", "pw2");
    team = seed.addGroup("team");
    seed.putFile(ann, "/gone.txt", "g");
    dated = seed.putFile(ann, "/dated.txt", "d");
    seed.putFile(bob, "/proj/plan.txt", "p");
    // /proj already exists from the putFile above; the ASSERT_GT below requires a positive id.
    proj = seed.mkdir(bob, "/proj");
    seed.putFile(team, "/reports/q1.doc", "q");
  }
  ASSERT_GT(proj, 0);
  // A second object on the same data folder, edited before it starts.
  TestServer srv(opt);
  const int64_t in2100 = 4102444800;  // 2100-01-01 00:00:00 UTC

  auto paths = [](const Json::Value& reply) {
    std::set<std::string> out;
    for (const Json::Value& f : reply["files"]) out.insert(f["path"].asString());
    return out;
  };
  CurlClient c;
  // Parses any reply without checking transport or status, unlike the fixture's call.
  auto call = [&](const std::string& route, const std::string& body) {
    return json(c.post(srv.apiUrl(route), body).body);
  };
  const struct {
    const char* edit;
    std::function<void()> run;
    std::function<bool()> served;
  } cases[] = {
      {"remove", [&] { EXPECT_TRUE(srv.remove(ann, "/gone.txt")); },
       [&] { return paths(call("/files/meta", "userid=1&start=0&")).count("/gone.txt") == 0; }},
      {"addGroupMember", [&] { srv.addGroupMember(team, ann); },
       [&] { return paths(call("/share/receive", "sharetype=group&filetype=all&all=true")).count("/reports/q1.doc"); }},
      {"share", [&] { srv.share(proj, ann, 1); },
       [&] { return paths(call("/share/receive", "sharetype=user&filetype=all&all=true")).count("/proj/plan.txt"); }},
      {"setMtime", [&] { srv.setMtime(dated, in2100); },
       [&] {
         return paths(call("/files/updates", "userid=1&lutime=2099-06-01 00:00:00")) ==
                std::set<std::string>{"/dated.txt"};
       }},
  };
  // Every edit runs while the server is stopped.
  for (const auto& k : cases) k.run();
  ASSERT_TRUE(srv.start());
  // Logs in so the checks below run with a session cookie.
  ASSERT_EQ(call("/user/login", "user=ann&password=secret&domain=corp&client=windows&version=2.0.0.1")["result"]
                .asString(),
            "success");
  // Each edit must show in what the started server serves.
  for (const auto& k : cases) EXPECT_TRUE(k.served()) << k.edit;
}

}  // namespace
