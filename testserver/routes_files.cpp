// The file tree: create, delete, rename, listings, changes since a time,
// single look-ups, the used space and the whole-file download.
#include <algorithm>
#include <fstream>

#include "testserver/routes.h"
#include "testserver/sums.h"

namespace testserver {

// A name passes only if it has at least one non-space character, is neither "." nor "..", and
// holds no slash or NUL byte. So "  " and "a/b" fail, while " a" passes.
bool validName(const std::string& name) {
  return name.find_first_not_of(' ') != std::string::npos && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Returns the MD5 of zero bytes. The first time it is needed, it also registers an empty content
// file under that hash with no block rows, so an empty file has a content file to stream.
std::string emptyContentHash(Store& store) {
  std::string hash = md5Hex("");
  if (!store.hasContent(hash, 0)) {
    std::string tmp = store.newTempFile();
    // The temporary stream is closed at once, which leaves a zero-length file at tmp;
    // importContent then moves that file into the content directory.
    std::ofstream(tmp, std::ios::binary).close();
    store.importContent(tmp, hash, 0, {});
  }
  return hash;
}

// Inserts a new entry and returns it carrying the id the store assigned. Only files (type 1) keep
// a hash and size; folders get an empty hash and size 0. A null parent stores parent id 0. The
// path joins the parent's path and the name, treating a parent of "/" like no parent: child "a" of
// the root gives "/a", and child "b" of "/a" gives "/a/b".
ServerEntry createItem(Store& store, int64_t owner, const ServerEntry* parent, const std::string& name, int type,
                       const std::string& hash, int64_t size, int status) {
  ServerEntry e;
  e.owner = owner;
  e.parent = parent ? parent->id : 0;
  e.type = type;
  e.name = name;
  e.path = (parent && parent->path != "/" ? parent->path : std::string()) + "/" + name;
  e.hash = type == 1 ? hash : std::string();
  e.size = type == 1 ? size : 0;
  e.mtime = nowSeconds();
  e.status = status;
  // The id is set only after the insert, so the returned copy matches the stored row.
  e.id = store.insertEntry(e);
  return e;
}

namespace {

// Finds the item a request names by "fileid" or (in the user's own space) by
// "path". On failure `err` holds the reply to send.
std::optional<ServerEntry> namedItem(ServerState& s, const ApiRequest& req, ApiReply& err, View& view) {
  std::optional<ServerEntry> e;
  // "fileid" wins when both fields are sent. A path lookup stays inside the caller's own space and
  // finds only items with status 0.
  if (req.has("fileid")) {
    e = s.store.entry(toInt64(req.field("fileid")));
  } else if (req.has("path")) {
    std::string p = normalisePath(req.field("path"));
    // An empty normalised path, or the root itself, names no item, so this is a bad-name error
    // rather than not-found.
    if (p.empty() || p == "/") {
      err = failure(kErrBadName, "path is invalid");
      return std::nullopt;
    }
    e = s.store.byPath(req.userId, p);
  } else {
    err = failure(kErrBadRequest, "fileid or path is missing");
    return std::nullopt;
  }
  if (e) view = viewOf(s, req.userId, *e);
  // An item still in its first upload gets the same answer as an unknown id or one the caller
  // cannot see. Only a visible deleted item gets the separate deleted error.
  if (!e || e->status == kStatusUploading || view.area == Area::None) {
    err = failure(kErrNotFound, "file does not exist");
    return std::nullopt;
  }
  if (e->status == kStatusDeleted) {
    err = failure(kErrDeleted, "file was deleted");
    return std::nullopt;
  }
  return e;
}

// The folder a create or exist request names: "parentid" (0 = own root) or "path".
bool parentFolder(ServerState& s, const ApiRequest& req, std::optional<ServerEntry>& parent, int64_t& owner,
                  ApiReply& err) {
  // The owner defaults to the caller, so the root cases (parentid 0 or path "/") work in the
  // caller's own space with parent id 0.
  owner = req.userId;
  if (req.has("parentid")) {
    // The fallback of -1 keeps a parentid that does not parse from being read as 0, the root. It
    // then ends in not-found.
    int64_t id = toInt64(req.field("parentid"), -1);
    if (id == 0) return true;
    parent = s.store.entry(id);
  } else {
    std::string p = normalisePath(req.field("path"));
    if (p.empty()) {
      err = failure(kErrBadName, "path is invalid");
      return false;
    }
    if (p == "/") return true;
    parent = s.store.byPath(req.userId, p);
  }
  // The parent must be present, must be a folder (type 0) and must be visible to the caller in
  // some area.
  if (!parent || parent->status != kStatusPresent || parent->type != 0 ||
      viewOf(s, req.userId, *parent).area == Area::None) {
    err = failure(kErrNotFound, "parent folder does not exist");
    return false;
  }
  // New items belong to the parent's owner. Creating inside a shared or group folder therefore
  // puts the item in that folder owner's space, not the caller's.
  owner = parent->owner;
  return true;
}

ApiReply create(ServerState& s, const ApiRequest& req) {
  // The store lock is held from the duplicate check through the insert, so no other locked store
  // call can slip in between them.
  std::lock_guard<std::recursive_mutex> lk(s.store.mutex());
  const std::string name = req.field("name");
  if (!validName(name)) return failure(kErrBadName, "name is invalid");
  std::optional<ServerEntry> parent;
  int64_t owner = 0;
  ApiReply err;
  if (!parentFolder(s, req, parent, owner, err)) return err;
  // Write permission is checked only for a real parent folder; the caller's own root needs no
  // check.
  if (parent && !mayWrite(viewOf(s, req.userId, *parent))) return failure(kErrNoPermission, "no permission");
  // Any matching item under the same parent blocks the create, whatever its type.
  if (s.store.child(owner, parent ? parent->id : 0, name)) return failure(kErrExists, "file already exists");
  // Any "type" other than "1", including a missing one, creates a folder.
  int type = req.field("type") == "1" ? 1 : 0;
  // A new file starts empty, with the empty-content hash and size 0.
  ServerEntry e = createItem(s.store, owner, parent ? &*parent : nullptr, name, type,
                             type == 1 ? emptyContentHash(s.store) : std::string(), 0);
  Json::Value v(Json::objectValue);
  v["file"] = entryJson(s, e, viewOf(s, req.userId, e));
  return success(v);
}

ApiReply remove(ServerState& s, const ApiRequest& req) {
  std::lock_guard<std::recursive_mutex> lk(s.store.mutex());
  ApiReply err;
  View view;
  auto e = namedItem(s, req, err, view);
  if (!e) return err;
  if (!mayWrite(view)) return failure(kErrNoPermission, "no permission");
  // markDeleted marks the item and everything below it with the current time, so updates reports
  // each deletion. It also drops the shares on those items.
  s.store.markDeleted(*e, nowSeconds());
  return success();
}

// A "newname" that begins with "/" is the item's new path in its owner's
// space: a move into that folder under the path's last name, in one request.
ApiReply rename(ServerState& s, const ApiRequest& req) {
  std::lock_guard<std::recursive_mutex> lk(s.store.mutex());
  const std::string newName = req.field("newname");
  // Example: newname "/docs/a.txt" gives folder "/docs" and name "a.txt", while "/a.txt" gives an
  // empty folder part, meaning the owner's root. A plain "b.txt" only renames in place.
  const bool move = !newName.empty() && newName[0] == '/';
  const std::string newPath = move ? normalisePath(newName) : std::string();
  const std::string name = move ? newPath.substr(newPath.rfind('/') + 1) : newName;
  // The name is checked before the item is looked up, so an invalid new name is reported even for
  // an unknown item.
  if (!validName(name)) return failure(kErrBadName, "new name is invalid");
  ApiReply err;
  View view;
  auto e = namedItem(s, req, err, view);
  if (!e) return err;
  if (!mayWrite(view)) return failure(kErrNoPermission, "no permission");
  std::optional<ServerEntry> folder;
  int64_t parent = e->parent;
  if (move) {
    const std::string dir = newPath.substr(0, newPath.rfind('/'));
    if (!dir.empty()) {
      // The target folder is looked up in the item owner's space, not the caller's.
      folder = s.store.byPath(e->owner, dir);
      if (!folder || folder->type != 0) return failure(kErrNotFound, "target folder does not exist");
      if (!mayWrite(viewOf(s, req.userId, *folder))) return failure(kErrNoPermission, "no permission");
      // Moving "/a" into "/a" or "/a/b" is refused. "/ab" passes, because the comparison includes
      // the trailing slash.
      if (dir == e->path || dir.compare(0, e->path.size() + 1, e->path + "/") == 0)
        return failure(kErrBadName, "cannot move a folder into itself");
    }
    parent = folder ? folder->id : 0;
  }
  // The clash check skips the item itself, so keeping the same name, or moving to the folder it is
  // already in, succeeds.
  auto other = s.store.child(e->owner, parent, name);
  if (other && other->id != e->id) return failure(kErrExists, "file already exists");
  if (move) {
    s.store.moveEntry(*e, folder ? &*folder : nullptr, nowSeconds(), name);
  } else {
    s.store.renameEntry(*e, name, nowSeconds());
  }
  Json::Value v(Json::objectValue);
  // The entry is read again because relocate changed the stored path and name, while e still holds
  // the old ones.
  auto after = s.store.entry(e->id);
  v["file"] = entryJson(s, *after, viewOf(s, req.userId, *after));
  return success(v);
}

// Listing of the user's own items, filtered by "type" ("folder"/"0", "file"/"1")
// and paged by "start"/"limit".
ApiReply meta(ServerState& s, const ApiRequest& req) {
  std::string type = req.field("type");
  // Any other "type" value, including none, lists folders and files alike.
  int want = (type == "folder" || type == "0") ? 0 : (type == "file" || type == "1") ? 1 : -1;
  // A negative start is raised to 0, and a limit of 0 or less means no limit. With start 2 and
  // limit 3 over five matches, the third to fifth are returned. "total" counts only the returned
  // page.
  int64_t start = std::max<int64_t>(0, toInt64(req.field("start"), 0));
  int64_t limit = toInt64(req.field("limit"), 0);
  Json::Value files(Json::arrayValue);
  int64_t index = 0;
  for (auto& e : s.store.entries(req.userId, false)) {
    if (want >= 0 && e.type != want) continue;
    if (index++ < start) continue;
    if (limit > 0 && static_cast<int64_t>(files.size()) >= limit) break;
    files.append(entryJson(s, e, viewOf(s, req.userId, e)));
  }
  Json::Value v(Json::objectValue);
  v["total"] = static_cast<Json::UInt>(files.size());
  v["files"] = files;
  return success(v);
}

// Changes since "lutime" (inclusive, so nothing of that second is lost):
// present items changed since then and deletions as status "2".
ApiReply updates(ServerState& s, const ApiRequest& req) {
  // parseTime gives 0 for text not in "Y-M-D h:m:s" form. A missing or malformed lutime therefore
  // reports every present and deleted item.
  int64_t since = parseTime(req.field("lutime"));
  Json::Value files(Json::arrayValue);
  for (auto& e : s.store.entries(req.userId, true))
    if (e.mtime >= since) files.append(entryJson(s, e, viewOf(s, req.userId, e)));
  Json::Value v(Json::objectValue);
  v["total"] = static_cast<Json::UInt>(files.size());
  v["files"] = files;
  return success(v);
}

ApiReply exist(ServerState& s, const ApiRequest& req) {
  std::optional<ServerEntry> parent;
  int64_t owner = 0;
  ApiReply err;
  if (!parentFolder(s, req, parent, owner, err)) return err;
  // The name is not validated here. An unknown name succeeds with "file": null rather than an
  // error.
  auto e = s.store.child(owner, parent ? parent->id : 0, req.field("name"));
  Json::Value v(Json::objectValue);
  v["file"] = e ? entryJson(s, *e, viewOf(s, req.userId, *e)) : Json::Value(Json::nullValue);
  return success(v);
}

// One item. By id: {"total", "files": {entry}} (every member a text); an item
// whose first upload is still open gives 601; an unknown or deleted id gives
// "total" 0. By path: {"total", "file": [{hash, id, size, path, name, owner}]}.
ApiReply onemeta(ServerState& s, const ApiRequest& req) {
  Json::Value v(Json::objectValue);
  // The path form is used only when no "fileid" is given. It looks only in the caller's own space,
  // at present items.
  if (!req.has("fileid") && req.has("path")) {
    std::string p = normalisePath(req.field("path"));
    auto e = p.empty() ? std::nullopt : s.store.byPath(req.userId, p);
    Json::Value list(Json::arrayValue);
    if (e) {
      Json::Value j(Json::objectValue);
      j["hash"] = e->hash;
      j["id"] = static_cast<Json::Int64>(e->id);
      j["size"] = static_cast<Json::Int64>(e->size);
      j["path"] = e->path;
      j["name"] = e->name;
      j["owner"] = static_cast<Json::Int64>(e->owner);
      // Only "type" is sent as text in this form; id, size and owner are numbers.
      j["type"] = std::to_string(e->type);
      list.append(j);
    }
    v["total"] = static_cast<Json::UInt>(list.size());
    v["file"] = list;
    return success(v);
  }
  auto e = s.store.entry(toInt64(req.field("fileid")));
  // Of the id cases, only an item still in its first upload is answered with an error; every other
  // miss falls through to "total" 0.
  if (e && e->status == kStatusUploading) return failure(kErrNotFound, "file upload has not finished");
  View view;
  if (e) view = viewOf(s, req.userId, *e);
  if (!e || e->status != kStatusPresent || view.area == Area::None) {
    v["total"] = 0;
    v["files"] = Json::Value(Json::objectValue);
    return success(v);
  }
  v["total"] = 1;
  v["files"] = entryJson(s, *e, view);
  return success(v);
}

ApiReply query(ServerState& s, const ApiRequest& req) {
  std::optional<ServerEntry> parent;
  int64_t owner = 0;
  ApiReply err;
  if (!parentFolder(s, req, parent, owner, err)) return err;
  Json::Value files(Json::arrayValue);
  // Lists the direct children of the folder in its owner's space, in name order, with each item's
  // view as the caller sees it.
  for (auto& e : s.store.children(owner, parent ? parent->id : 0))
    files.append(entryJson(s, e, viewOf(s, req.userId, e)));
  Json::Value v(Json::objectValue);
  v["total"] = static_cast<Json::UInt>(files.size());
  v["files"] = files;
  return success(v);
}

ApiReply size(ServerState& s, const ApiRequest& req) {
  Json::Value v(Json::objectValue);
  // Sums the sizes of the caller's present files only; folders and deleted items add nothing, and
  // no files gives 0.
  v["size"] = static_cast<Json::Int64>(s.store.usedSpace(req.userId));
  return success(v);
}

// The whole content, streamed from the content file.
ApiReply data(ServerState& s, const ApiRequest& req) {
  auto e = s.store.entry(toInt64(req.field("fileid")));
  if (!e || e->status != kStatusPresent || e->type != 1 || viewOf(s, req.userId, *e).area == Area::None)
    return failure(kErrNotFound, "file does not exist");
  ApiReply r;
  r.contentType = "application/octet-stream";
  // The content file is named by the hash, so entries with the same content stream the same file.
  // The length is the entry's size, starting at offset 0.
  r.streamFile = s.store.contentFile(e->hash);
  r.streamOffset = 0;
  r.streamLength = e->size;
  return r;
}

}  // namespace

void addFileRoutes(RouteTable& t) {
  t["/files/create"] = Route{create};
  t["/files/delete"] = Route{remove};
  t["/files/rename"] = Route{rename};
  t["/files/meta"] = Route{meta};
  t["/files/updates"] = Route{updates};
  t["/files/exist"] = Route{exist};
  t["/files/onemeta"] = Route{onemeta};
  t["/files/query"] = Route{query};
  t["/files/size"] = Route{size};
  t["/files/data"] = Route{data};
}

}  // namespace testserver
