// Reply helpers, item views and path normalisation shared by the routes.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "testserver/routes.h"
#include "testserver/sums.h"

namespace testserver {

std::string compactJson(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return Json::writeString(b, v);
}

// Parse errors are dropped; only the bool reports them.
bool parseJson(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string errs;
  return r->parse(text.data(), text.data() + text.size(), &out, &errs);
}

// Reads the leading digits and ignores any text after them: "12ab" gives 12, while "" or "ab" give
// def.
int64_t toInt64(const std::string& text, int64_t def) {
  if (text.empty()) return def;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  return end == text.c_str() ? def : static_cast<int64_t>(v);
}

ApiReply jsonReply(const Json::Value& v) {
  ApiReply r;
  r.body = compactJson(v);
  return r;
}

// v is taken by value, so the caller's object does not gain the result key.
ApiReply success(Json::Value v) {
  v["result"] = "success";
  return jsonReply(v);
}

ApiReply failure(int errnum, const std::string& msg) {
  Json::Value v(Json::objectValue);
  v["errno"] = errnum;
  v["msg"] = msg;
  v["result"] = "failure";
  return jsonReply(v);
}

// Splits on '/' and '\\', drops empty pieces and builds a path that starts with "/". For example,
// "a\\b//c" gives "/a/b/c" and "" gives "/". Any ".", ".." or all-space piece makes the whole
// result an empty string.
std::string normalisePath(const std::string& path) {
  std::string out;
  std::string piece;
  // The added "/" puts the last piece through the same check as the others.
  std::string p = path + "/";
  for (char c : p) {
    if (c == '/' || c == '\\') {
      if (piece == "." || piece == ".." ||
          (!piece.empty() && piece.find_first_not_of(' ') == std::string::npos))
        return std::string();
      if (!piece.empty()) out += "/" + piece;
      piece.clear();
    } else {
      piece += c;
    }
  }
  return out.empty() ? "/" : out;
}

// Role 1 gets preview and download only; any other role gets all nine words.
Json::Value privilegesOfRole(int role) {
  static const char* all[] = {"download", "upload", "preview", "delete", "create",
                              "rename",   "share",  "downlink", "uplink"};
  Json::Value v(Json::arrayValue);
  if (role == 1) {
    v.append("preview");
    v.append("download");
  } else {
    for (const char* w : all) v.append(w);
  }
  return v;
}

// Decides how the user sees entry e. Own entries keep their path. An entry owned by a group
// account (kind 1) that the user belongs to is Group, with the role-2 words. Otherwise the first
// share from the same owner whose top entry is present and covers e makes it UserShare. When
// nothing fits, v is returned as built.
View viewOf(ServerState& s, int64_t user, const ServerEntry& e) {
  View v;
  if (e.owner == user) {
    v.area = Area::Own;
    v.path = e.path;
    return v;
  }
  auto owner = s.store.account(e.owner);
  // An unknown owner leaves v as built.
  if (!owner) return v;
  if (owner->kind == 1) {
    for (int64_t g : s.store.groupsOf(user)) {
      if (g == e.owner) {
        v.area = Area::Group;
        v.path = e.path;
        v.ownerName = owner->name;
        v.privilege = privilegesOfRole(2);
        return v;
      }
    }
    return v;
  }
  for (auto& sh : s.store.sharesTo(user)) {
    if (sh.owner != e.owner) continue;
    auto top = s.store.entry(sh.fileId);
    if (!top || top->status != kStatusPresent) continue;
    // The test adds "/" after the top path, so a top of "/a/docs" covers "/a/docs/x" but not
    // "/a/docsx".
    if (e.path == top->path || e.path.compare(0, top->path.size() + 1, top->path + "/") == 0) {
      v.area = Area::UserShare;
      // The path is shown under the share's name: a top "/a/docs" named "docs" turns "/a/docs/x"
      // into "/docs/x".
      v.path = "/" + top->name + e.path.substr(top->path.size());
      v.ownerName = owner->name;
      v.privilege = privilegesOfRole(sh.role);
      return v;
    }
  }
  return v;
}

// The own and group areas always allow writing; a user share needs "upload" among its words.
bool mayWrite(const View& v) {
  if (v.area == Area::Own || v.area == Area::Group) return true;
  if (v.area != Area::UserShare) return false;
  for (auto& p : v.privilege)
    if (p.asString() == "upload") return true;
  return false;
}

// Numbers are written as strings, and the parent appears as both parent and parent_id.
Json::Value entryJson(ServerState& s, const ServerEntry& e, const View& v) {
  Json::Value j(Json::objectValue);
  j["id"] = std::to_string(e.id);
  j["parent"] = std::to_string(e.parent);
  j["parent_id"] = std::to_string(e.parent);
  j["type"] = std::to_string(e.type);
  j["path"] = v.area == Area::None ? e.path : v.path;
  j["name"] = e.name;
  j["owner"] = std::to_string(e.owner);
  auto owner = s.store.account(e.owner);
  // For own or unplaced entries the name comes from the owner account; otherwise it comes from the
  // view.
  j["owner_name"] = v.area == Area::Own || v.area == Area::None ? (owner ? owner->name : "") : v.ownerName;
  // Only type 1 carries its size; other types report 0.
  j["size"] = std::to_string(e.type == 1 ? e.size : 0);
  j["hash"] = e.hash;
  j["mtime"] = formatTime(e.mtime);
  // Deleted entries report status 2, and all others report 0.
  j["status"] = std::to_string(e.status == kStatusDeleted ? 2 : 0);
  if (v.area == Area::UserShare || v.area == Area::Group) {
    j["owner_type"] = v.area == Area::Group ? "1" : "0";
    j["privilege"] = v.privilege;
  }
  return j;
}

// Reads the file in blocks of defaultBlockSize(size) and records each block's index, offset,
// length, weak sum and MD5, plus an MD5 over the whole file. A size of 10 with blocks of 4 gives
// blocks at 0, 4 and 8 with lengths 4, 4 and 2, and an empty file gives no blocks.
bool importFileContent(Store& store, const std::string& tmpFile, std::string& hash, int64_t& size) {
  std::ifstream in(tmpFile, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  // The size comes from seeking to the end, and reading then starts again from 0.
  size = static_cast<int64_t>(in.tellg());
  in.seekg(0);
  int64_t bs = defaultBlockSize(size);
  std::vector<BlockRow> rows;
  Md5 whole;
  std::string buf(static_cast<size_t>(bs), '\0');
  int64_t off = 0;
  while (off < size) {
    int64_t n = std::min<int64_t>(bs, size - off);
    in.read(&buf[0], n);
    std::string piece(buf.data(), static_cast<size_t>(n));
    whole.update(piece.data(), piece.size());
    rows.push_back(BlockRow{static_cast<int64_t>(rows.size()), off, n, weakHex(piece), md5Hex(piece)});
    off += n;
  }
  in.close();
  hash = whole.hex();
  // Returns false when the file can't be opened; otherwise returns whatever importContent reports.
  return store.importContent(tmpFile, hash, size, rows);
}

}  // namespace testserver
