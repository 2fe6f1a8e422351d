// Uploads and block transfers: "/files/start" (with instant upload),
// "/blocks/prepare", "/blocks/start", "/blocks/upload" (assembly and the
// whole-file check), and the block downloads "/blocks/meta", "/blocks/data".
//
// An upload is kept in the store from "/files/start" until its file is
// assembled: its announced whole-file MD5 and size, the block plan of
// "/blocks/start" and the blocks received so far (one file per block in
// <data>/uploads/<file id>/), so an interrupted upload resumes where it stopped.
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <set>

#include "testserver/routes.h"
#include "testserver/sums.h"

namespace fs = std::filesystem;

namespace testserver {
namespace {

// Reads a member that may arrive as a string or an integer: {"size": 5} and {"size": "5"} both
// give "5". Any other kind gives empty text, so toInt64 falls back to its default.
std::string jsonText(const Json::Value& v) {
  if (v.isString()) return v.asString();
  if (v.isIntegral()) return std::to_string(v.asLargestInt());
  return std::string();
}

// Each received block is its own file, "<index>_<md5>", in the upload's folder, so a block planned
// again with other bytes at the same index gets a new name.
std::string blockFile(Store& st, int64_t fileId, const BlockRow& b) {
  return st.uploadDir(fileId) + "/" + std::to_string(b.index) + "_" + b.md5;
}

// Returns the bytes only when all `size` of them could be read from `offset`; a short file gives
// empty text.
std::string readRange(const std::string& file, int64_t offset, int64_t size) {
  std::ifstream in(file, std::ios::binary);
  std::string out(static_cast<size_t>(size), '\0');
  in.seekg(offset);
  in.read(&out[0], size);
  return in.gcount() == size ? out : std::string();
}

// The block file appears under its final name only by renaming a fully written ".part" file.
bool writeAtomically(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Takes a JSON array of block objects. Index, offset and size must be non-negative integers and
// md5 must be 32 characters; adler32 may be missing. An empty array is a valid, empty plan.
bool parsePlan(const std::string& text, std::vector<BlockRow>& plan) {
  Json::Value v;
  if (!parseJson(text, v) || !v.isArray()) return false;
  plan.clear();
  for (auto& b : v) {
    if (!b.isObject()) return false;
    BlockRow r;
    r.index = toInt64(jsonText(b["index"]), -1);
    r.offset = toInt64(jsonText(b["offset"]), -1);
    r.size = toInt64(jsonText(b["size"]), -1);
    r.weak = jsonText(b["adler32"]);
    r.md5 = jsonText(b["md5"]);
    if (r.index < 0 || r.offset < 0 || r.size < 0 || r.md5.size() != 32) return false;
    plan.push_back(r);
  }
  return true;
}

// A block counts as received when its file has exactly the planned size; its bytes are not read
// here, since they were checked before being written.
bool held(Store& st, int64_t fileId, const BlockRow& b) {
  std::error_code ec;
  return fs::file_size(blockFile(st, fileId, b), ec) == static_cast<uintmax_t>(b.size) && !ec;
}

// Joins the plan's blocks into the content file, checks the whole-file MD5
// and makes the item present with its new content.
ApiReply assemble(ServerState& s, Upload& up, const std::vector<BlockRow>& plan, const char* doneKey) {
  // Blocks are hashed in plan order, so the whole-file MD5 covers the bytes exactly as they are
  // joined in the temp file; total is the sum of the planned sizes.
  std::string tmp = s.store.newTempFile();
  Md5 whole;
  int64_t total = 0;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    for (auto& b : plan) {
      std::string bytes = readRange(blockFile(s.store, up.fileId, b), 0, b.size);
      whole.update(bytes.data(), bytes.size());
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      total += b.size;
    }
  }
  std::string hash = whole.hex();
  if (hash != up.hash) {
    std::remove(tmp.c_str());
    // Start over: the plan and its blocks are dropped, the upload stays open.
    s.store.dropUpload(up.fileId);
    up.plan.clear();
    s.store.saveUpload(up);
    return failure(kErrHashMismatch, "file hash does not match the uploaded blocks");
  }
  // The stored rows are numbered from 0 and their offsets are recomputed end to end: sizes 4, 4
  // and 2 give offsets 0, 4 and 8.
  std::vector<BlockRow> rows;
  int64_t off = 0;
  for (auto& b : plan) {
    rows.push_back(BlockRow{static_cast<int64_t>(rows.size()), off, b.size, b.weak, b.md5});
    off += b.size;
  }
  if (!s.store.importContent(tmp, hash, total, rows)) return failure(kErrReadFailed, "cannot store the file");
  auto e = s.store.entry(up.fileId);
  if (e) {
    e->hash = hash;
    e->size = total;
    e->mtime = nowSeconds();
    e->status = kStatusPresent;
    s.store.updateEntry(*e);
  }
  s.store.dropUpload(up.fileId);
  // State 1 marks the upload finished. blocksUpload then answers complete at once, and filesStart
  // opens a new upload for this file.
  up.state = 1;
  s.store.saveUpload(up);
  Json::Value v(Json::objectValue);
  // The "complete" of blocksUpload is JSON true and the "completed" of blocksStart is the string
  // "true", matching the form of each route's "false" reply.
  v[doneKey] = std::string(doneKey) == "complete" ? Json::Value(true) : Json::Value("true");
  v["fileid"] = static_cast<Json::Int64>(up.fileId);
  return success(v);
}

// The file an upload writes: "id" of an existing file, else "name" below
// "parent" (an id; 0 the own root), else the path "remote_path".
ApiReply filesStart(ServerState& s, const ApiRequest& req) {
  // The store's mutex is held for the whole handler, so the lookups, any created item and the
  // saved upload all change together.
  std::lock_guard<std::recursive_mutex> lk(s.store.mutex());
  Json::Value f;
  if (!parseJson(req.field("file"), f) || !f.isObject()) return failure(kErrBadRequest, "file description is invalid");
  std::string hash = jsonText(f["hash"]);
  int64_t size = toInt64(jsonText(f["size"]), -1);
  if (hash.size() != 32 || size < 0) return failure(kErrBadRequest, "hash or size is invalid");
  std::string remote = normalisePath(jsonText(f["remote_path"]));
  std::string name = jsonText(f["name"]);
  // Without a name, the last piece of remote_path is used: "/docs/a.txt" gives "a.txt". The root
  // "/" gives no name and then fails the name check.
  if (name.empty() && remote.size() > 1) name = remote.substr(remote.rfind('/') + 1);

  std::optional<ServerEntry> target;
  int64_t id = toInt64(jsonText(f["id"]), 0);
  if (id > 0) {
    target = s.store.entry(id);
    // An id naming a folder or a deleted item is ignored, and the target is then found by name.
    if (target && (target->status == kStatusDeleted || target->type != 1)) target.reset();
  }
  if (!target) {
    if (!validName(name)) return failure(kErrBadName, "name is invalid");
    std::optional<ServerEntry> parent;
    int64_t pid = toInt64(jsonText(f["parent"]), -1);
    int64_t owner = req.userId;
    if (pid > 0) {
      parent = s.store.entry(pid);
    } else if (pid < 0) {
      if (remote.empty()) return failure(kErrBadName, "remote path is invalid");
      std::string dir = remote.substr(0, remote.rfind('/'));
      if (!dir.empty()) parent = s.store.byPath(req.userId, dir);
      if (!dir.empty() && !parent) return failure(kErrNotFound, "parent folder does not exist");
    }
    if (parent) {
      if (parent->status != kStatusPresent || parent->type != 0 || viewOf(s, req.userId, *parent).area == Area::None)
        return failure(kErrNotFound, "parent folder does not exist");
      // A file uploaded into another owner's folder that the user can see belongs to that folder's
      // owner.
      owner = parent->owner;
    }
    auto existing = s.store.child(owner, parent ? parent->id : 0, name, true);
    // An existing file of that name is overwritten; a new one starts with no content and the
    // uploading status until it is assembled.
    if (existing && existing->type == 0) return failure(kErrExists, "a folder of that name exists");
    if (existing) target = existing;
    else target = createItem(s.store, owner, parent ? &*parent : nullptr, name, 1, std::string(), 0, kStatusUploading);
  }
  View view = viewOf(s, req.userId, *target);
  if (!mayWrite(view)) return failure(kErrNoPermission, "no permission");
  auto acc = s.store.account(target->owner);
  // The target's present size is left out because its content is replaced. For example, used 100
  // with a present target of 30, a new size of 50 and a limit of 120 gives 70 + 50 = 120, which
  // fits. Without an account, nothing is checked.
  int64_t used = s.store.usedSpace(target->owner) - (target->status == kStatusPresent ? target->size : 0);
  if (acc && used + size > acc->spaceLimit) return failure(kErrNoSpace, "not enough space");

  Json::Value v(Json::objectValue);
  v["fileid"] = static_cast<Json::Int64>(target->id);
  // Content with this MD5 and size is stored already (instant upload): the file points at it at
  // once, and any open upload for it is dropped.
  if (s.store.hasContent(hash, size)) {
    target->hash = hash;
    target->size = size;
    target->mtime = nowSeconds();
    target->status = kStatusPresent;
    s.store.updateEntry(*target);
    s.store.dropUpload(target->id);
    v["instant"] = "true";
    return success(v);
  }
  auto up = s.store.upload(target->id);
  // A missing or finished upload is replaced by a fresh record. An open one keeps its plan and
  // received blocks, so the client can resume, and only takes the new hash and size.
  if (!up || up->state != 0) up = Upload{target->id, target->owner, hash, size, std::string(), 0};
  up->hash = hash;
  up->size = size;
  s.store.saveUpload(*up);
  v["instant"] = "false";
  return success(v);
}

Json::Value blockJson(const BlockRow& b) {
  Json::Value j(Json::objectValue);
  j["index"] = static_cast<Json::Int64>(b.index);
  j["offset"] = static_cast<Json::Int64>(b.offset);
  j["size"] = static_cast<Json::Int64>(b.size);
  j["adler32"] = b.weak;
  j["md5"] = b.md5;
  return j;
}

// The server's signature of its current content, or the plan of an
// unfinished upload ("type": "temp", with "finished" per block).
ApiReply blocksPrepare(ServerState& s, const ApiRequest& req) {
  std::lock_guard<std::recursive_mutex> lk(s.store.mutex());
  int64_t id = toInt64(req.field("fileid"));
  auto e = s.store.entry(id);
  if (!e || e->status == kStatusDeleted || viewOf(s, req.userId, *e).area == Area::None)
    return failure(kErrNotFound, "file does not exist");
  auto up = s.store.upload(id);
  Json::Value info(Json::arrayValue);
  Json::Value v(Json::objectValue);
  std::vector<BlockRow> plan;
  // An open upload with a readable, non-empty plan comes first. Its blocks report "finished", so a
  // client can resend only the missing ones, and blocksize is the first block's size.
  if (up && up->state == 0 && !up->plan.empty() && parsePlan(up->plan, plan) && !plan.empty()) {
    for (auto& b : plan) {
      Json::Value j = blockJson(b);
      j["finished"] = held(s.store, id, b) ? 1 : 0;
      info.append(j);
    }
    v["type"] = "temp";
    v["blocksize"] = static_cast<Json::Int64>(plan.front().size);
  } else if (e->status == kStatusPresent && !e->hash.empty()) {
    auto rows = s.store.blocks(e->hash);
    for (auto& b : rows) info.append(blockJson(b));
    v["blocksize"] = static_cast<Json::Int64>(rows.empty() ? defaultBlockSize(e->size) : rows.front().size);
  } else {
    v["blocksize"] = static_cast<Json::Int64>(defaultBlockSize(up ? up->size : 0));
  }
  v["blockinfo"] = info;
  return success(v);
}

// Takes the block plan. Blocks the server holds already (received earlier in
// this upload, or of any stored content with the same MD5 and size) need not
// be sent; when that is all of them the file is assembled at once
// ("completed": "true").
ApiReply blocksStart(ServerState& s, const ApiRequest& req) {
  std::lock_guard<std::recursive_mutex> lk(s.store.mutex());
  int64_t id = toInt64(req.field("fileid"));
  auto up = s.store.upload(id);
  // Only an open upload (state 0) takes a plan; a finished one needs a new "/files/start".
  if (!up || up->state != 0) return failure(kErrNotFound, "no upload was started for this file");
  std::vector<BlockRow> plan;
  if (!parsePlan(req.field("block"), plan)) return failure(kErrBadRequest, "block list is invalid");
  int64_t expect = 0;
  for (auto& b : plan) {
    // Blocks must follow each other from offset 0 without gaps: sizes 4, 4 and 2 need offsets 0, 4
    // and 8. Indices are not checked here.
    if (b.offset != expect) return failure(kErrBadRequest, "blocks are not contiguous");
    expect += b.size;
  }
  std::error_code ec;
  fs::create_directories(s.store.uploadDir(id), ec);
  // Drop received blocks that are not part of this plan.
  std::set<std::string> keep;
  for (auto& b : plan) keep.insert(blockFile(s.store, id, b));
  for (auto& f : fs::directory_iterator(s.store.uploadDir(id), ec))
    if (!keep.count(f.path().string())) fs::remove(f.path(), ec);
  bool all = true;
  for (auto& b : plan) {
    if (held(s.store, id, b)) continue;
    std::string file;
    int64_t off = 0;
    // A missing block may be copied from stored content with the same MD5 and size, but only after
    // its bytes are hashed again. A zero-size block reads as empty text and is still accepted.
    if (s.store.findBlock(b.md5, b.size, file, off)) {
      std::string bytes = readRange(file, off, b.size);
      if (!bytes.empty() || b.size == 0)
        if (md5Hex(bytes) == b.md5 && writeAtomically(blockFile(s.store, id, b), bytes)) continue;
    }
    all = false;
  }
  // The plan is saved before any assembly, so blocksPrepare and blocksUpload later read this same
  // list.
  up->plan = compactJson([&] {
    Json::Value a(Json::arrayValue);
    for (auto& b : plan) a.append(blockJson(b));
    return a;
  }());
  s.store.saveUpload(*up);
  if (all) return assemble(s, *up, plan, "completed");
  Json::Value v(Json::objectValue);
  v["completed"] = "false";
  return success(v);
}

// One block of the plan. Its bytes must match the planned MD5 and weak sum
// (computed here); the last missing block assembles the file ("complete": true).
ApiReply blocksUpload(ServerState& s, const ApiRequest& req) {
  std::lock_guard<std::recursive_mutex> lk(s.store.mutex());
  int64_t id = toInt64(req.field("fileid"));
  auto up = s.store.upload(id);
  if (!up) return failure(kErrNotFound, "no upload was started for this file");
  Json::Value v(Json::objectValue);
  // A finished upload answers complete again, so a request repeated after the assembly is not an
  // error.
  if (up->state == 1) {
    v["complete"] = true;
    return success(v);
  }
  std::vector<BlockRow> plan;
  if (up->plan.empty() || !parsePlan(up->plan, plan)) return failure(kErrNotFound, "no block list for this upload");
  Json::Value blk;
  if (!parseJson(req.field("block"), blk) || !blk.isObject()) return failure(kErrBadRequest, "block is invalid");
  int64_t index = toInt64(jsonText(blk["index"]), -1);
  auto it = std::find_if(plan.begin(), plan.end(), [&](const BlockRow& b) { return b.index == index; });
  if (it == plan.end()) return failure(kErrBadRequest, "block is not in the block list");
  auto part = req.fileParts.find("blockdata");
  if (part == req.fileParts.end()) return failure(kErrBadRequest, "block data is missing");
  const std::string& bytes = part->second;
  // Four things must agree: the byte count, the MD5 of the bytes, the weak sum when the plan has
  // one, and the md5 the request announces for the block.
  if (static_cast<int64_t>(bytes.size()) != it->size || md5Hex(bytes) != it->md5 ||
      (!it->weak.empty() && weakHex(bytes) != it->weak) || jsonText(blk["md5"]) != it->md5)
    return failure(kErrBlockMismatch, "block data does not match its sums");
  std::error_code ec;
  fs::create_directories(s.store.uploadDir(id), ec);
  if (!writeAtomically(blockFile(s.store, id, *it), bytes)) return failure(kErrReadFailed, "cannot store the block");
  // Any block still missing ends the request with complete false. For example, with blocks 0 and 2
  // of three received, block 1 is still awaited, and its arrival assembles the file.
  for (auto& b : plan)
    if (!held(s.store, id, b)) {
      v["complete"] = false;
      return success(v);
    }
  return assemble(s, *up, plan, "complete");
}

// Only a present file (type 1) that the user can see is readable; folders, deleted items and
// unfinished uploads give none.
std::optional<ServerEntry> readableFile(ServerState& s, const ApiRequest& req) {
  auto e = s.store.entry(toInt64(req.field("fileid")));
  if (!e || e->status != kStatusPresent || e->type != 1 || viewOf(s, req.userId, *e).area == Area::None)
    return std::nullopt;
  return e;
}

ApiReply blocksMeta(ServerState& s, const ApiRequest& req) {
  auto e = readableFile(s, req);
  if (!e) return failure(kErrNotFound, "file does not exist");
  Json::Value info(Json::arrayValue);
  for (auto& b : s.store.blocks(e->hash)) info.append(blockJson(b));
  Json::Value v(Json::objectValue);
  v["blockinfo"] = info;
  v["fileid"] = static_cast<Json::Int64>(e->id);
  v["hash"] = e->hash;
  v["size"] = static_cast<Json::Int64>(e->size);
  return success(v);
}

ApiReply blocksData(ServerState& s, const ApiRequest& req) {
  auto e = readableFile(s, req);
  if (!e) return failure(kErrNotFound, "file does not exist");
  // A missing index reads as -1, which no block has, so the request ends in not found.
  int64_t index = toInt64(req.field("index"), -1);
  for (auto& b : s.store.blocks(e->hash)) {
    if (b.index != index) continue;
    ApiReply r;
    r.contentType = "application/octet-stream";
    // The reply has no body; the block's byte range of the content file is streamed from disk.
    r.streamFile = s.store.contentFile(e->hash);
    r.streamOffset = b.offset;
    r.streamLength = b.size;
    return r;
  }
  return failure(kErrNotFound, "block does not exist");
}

}  // namespace

void addBlockRoutes(RouteTable& t) {
  // Route{handler} leaves needsSession true, so each of these routes needs a logged-in session.
  t["/files/start"] = Route{filesStart};
  t["/blocks/prepare"] = Route{blocksPrepare};
  t["/blocks/start"] = Route{blocksStart};
  t["/blocks/upload"] = Route{blocksUpload};
  t["/blocks/meta"] = Route{blocksMeta};
  t["/blocks/data"] = Route{blocksData};
}

}  // namespace testserver
