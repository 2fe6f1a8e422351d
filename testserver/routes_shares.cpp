// Received and sent shares, group folders, and the user, organisation, group
// and role queries.
#include "testserver/routes.h"

namespace testserver {
namespace {

// "folder" keeps only folders and "file" only files. Any other value, including empty, keeps every
// item.
bool wanted(const ServerEntry& e, const std::string& filetype) {
  if (filetype == "folder") return e.type == 0;
  if (filetype == "file") return e.type == 1;
  return true;
}

// Items shared with the user ("user") and of his groups ("group"); "all=true"
// adds everything below each shared folder or group root.
ApiReply receive(ServerState& s, const ApiRequest& req) {
  std::string kind = req.field("sharetype");
  Json::Value v(Json::objectValue);
  // With a fileid, the reply says whether that one item falls in the area the sharetype asks for.
  // A user share matches unless sharetype is "group" or "no_shared", a group item unless it is
  // "user" or "no_shared", and an own item only for "no_shared". So an empty sharetype matches
  // shared and group items but not the caller's own.
  if (req.has("fileid")) {
    auto e = s.store.entry(toInt64(req.field("fileid")));
    View view;
    if (e && e->status == kStatusPresent) view = viewOf(s, req.userId, *e);
    bool match = view.area == Area::UserShare ? kind != "group" && kind != "no_shared"
                 : view.area == Area::Group   ? kind != "user" && kind != "no_shared"
                 : view.area == Area::Own     ? kind == "no_shared"
                                              : false;
    v["total"] = match ? 1 : 0;
    v["files"] = match ? entryJson(s, *e, view) : Json::Value(Json::objectValue);
    return success(v);
  }
  bool all = req.field("all") == "true";
  std::string filetype = req.field("filetype");
  Json::Value files(Json::arrayValue);
  // An empty sharetype collects user shares first, then group items.
  if (kind.empty() || kind == "user") {
    for (auto& sh : s.store.sharesTo(req.userId)) {
      auto top = s.store.entry(sh.fileId);
      if (!top || top->status != kStatusPresent) continue;
      // Without "all" only the shared item itself is listed. With it, subtree adds every present
      // item below the shared item, in path order.
      std::vector<ServerEntry> items = all ? s.store.subtree(*top) : std::vector<ServerEntry>{*top};
      for (auto& e : items)
        if (wanted(e, filetype)) files.append(entryJson(s, e, viewOf(s, req.userId, e)));
    }
  }
  if (kind.empty() || kind == "group") {
    for (int64_t g : s.store.groupsOf(req.userId)) {
      // A group's top items are its children under parent 0. With "all", every present item the
      // group owns is listed, ordered by path.
      std::vector<ServerEntry> items = all ? s.store.entries(g, false) : s.store.children(g, 0);
      for (auto& e : items)
        if (wanted(e, filetype)) files.append(entryJson(s, e, viewOf(s, req.userId, e)));
    }
  }
  v["total"] = static_cast<Json::UInt>(files.size());
  v["files"] = files;
  return success(v);
}

// Every member is sent as text, including the numeric id and the space limit.
Json::Value userJson(const Account& a) {
  Json::Value u(Json::objectValue);
  u["id"] = std::to_string(a.id);
  u["name"] = a.name;
  u["domain"] = a.domain;
  u["space_limit"] = std::to_string(a.spaceLimit);
  return u;
}

ApiReply sent(ServerState& s, const ApiRequest& req) {
  Json::Value files(Json::arrayValue);
  // One row per share the caller made, so an item shared with two users appears twice. Shares on
  // items no longer present are skipped.
  for (auto& sh : s.store.sharesFrom(req.userId)) {
    auto e = s.store.entry(sh.fileId);
    if (!e || e->status != kStatusPresent) continue;
    Json::Value j = entryJson(s, *e, viewOf(s, req.userId, *e));
    auto to = s.store.account(sh.target);
    j["userid"] = std::to_string(sh.target);
    // A target with no account row gets an empty username.
    j["username"] = to ? to->name : "";
    j["roleid"] = std::to_string(sh.role);
    files.append(j);
  }
  Json::Value v(Json::objectValue);
  v["total"] = static_cast<Json::UInt>(files.size());
  v["files"] = files;
  return success(v);
}

ApiReply role(ServerState& s, const ApiRequest& req) {
  Json::Value list(Json::arrayValue);
  for (auto& sh : s.store.sharesOf(toInt64(req.field("fileid")))) {
    // Only shares the caller made or received are listed.
    if (sh.owner != req.userId && sh.target != req.userId) continue;
    Json::Value j(Json::objectValue);
    j["userid"] = std::to_string(sh.target);
    j["roleid"] = std::to_string(sh.role);
    j["privilege"] = privilegesOfRole(sh.role);
    list.append(j);
  }
  Json::Value v(Json::objectValue);
  v["roles"] = list;
  return success(v);
}

ApiReply create(ServerState& s, const ApiRequest& req) {
  auto e = s.store.entry(toInt64(req.field("fileid")));
  if (!e || e->status != kStatusPresent) return failure(kErrNotFound, "file does not exist");
  if (e->owner != req.userId) return failure(kErrNoPermission, "only the owner can share");
  auto to = s.store.account(toInt64(req.field("userid")));
  // The target must exist, have kind 0 and not be the caller.
  if (!to || to->kind != 0 || to->id == req.userId) return failure(kErrNotFound, "user does not exist");
  // A missing roleid means 2, and any value other than 1 is stored as 2. Sharing again with the
  // same user replaces the role, because addShare replaces on the file and target pair.
  int r = static_cast<int>(toInt64(req.field("roleid"), 2));
  s.store.addShare(Share{e->id, e->owner, to->id, r == 1 ? 1 : 2});
  return success();
}

ApiReply remove(ServerState& s, const ApiRequest& req) {
  auto e = s.store.entry(toInt64(req.field("fileid")));
  // Unlike creating a share, ending one accepts an item in any status. It succeeds even if no such
  // share existed.
  if (!e) return failure(kErrNotFound, "file does not exist");
  if (e->owner != req.userId) return failure(kErrNoPermission, "only the owner can end a share");
  s.store.removeShare(e->id, toInt64(req.field("userid")));
  return success();
}

// Without a group the user's own record; with "groupid" its members; with
// "orgid" every user of the caller's domain.
ApiReply userInfo(ServerState& s, const ApiRequest& req) {
  Json::Value users(Json::arrayValue);
  // "groupid" takes precedence over "orgid"; the orgid value itself is not used beyond being
  // positive.
  int64_t group = toInt64(req.field("groupid"), 0);
  int64_t org = toInt64(req.field("orgid"), 0);
  auto me = s.store.account(req.userId);
  if (group > 0) {
    for (int64_t u : s.store.membersOf(group))
      if (auto a = s.store.account(u)) users.append(userJson(*a));
  } else if (org > 0) {
    // accounts(0) yields only kind-0 accounts. If the caller has no account row, the list is
    // empty.
    for (auto& a : s.store.accounts(0))
      if (me && a.domain == me->domain) users.append(userJson(a));
  } else if (me) {
    users.append(userJson(*me));
  }
  Json::Value v(Json::objectValue);
  v["user"] = users;
  return success(v);
}

ApiReply orgInfo(ServerState& s, const ApiRequest& req) {
  auto me = s.store.account(req.userId);
  Json::Value org(Json::objectValue);
  // The id is always "1", and the name is the caller's domain.
  org["id"] = "1";
  org["name"] = me ? me->domain : "";
  Json::Value v(Json::objectValue);
  v["org"] = org;
  return success(v);
}

ApiReply groupInfo(ServerState& s, const ApiRequest& req) {
  Json::Value groups(Json::arrayValue);
  for (int64_t g : s.store.groupsOf(req.userId)) {
    // Group ids with no account row are skipped.
    auto a = s.store.account(g);
    if (!a) continue;
    Json::Value j(Json::objectValue);
    j["id"] = std::to_string(a->id);
    j["name"] = a->name;
    groups.append(j);
  }
  Json::Value v(Json::objectValue);
  v["group"] = groups;
  return success(v);
}

ApiReply roleInfo(ServerState&, const ApiRequest&) {
  Json::Value roles(Json::arrayValue);
  // Index 0 is a placeholder, so names[r] lines up with role ids 1 and 2.
  const char* names[] = {"", "viewer", "editor"};
  for (int r = 1; r <= 2; ++r) {
    Json::Value j(Json::objectValue);
    j["id"] = std::to_string(r);
    j["name"] = names[r];
    j["privilege"] = privilegesOfRole(r);
    roles.append(j);
  }
  Json::Value v(Json::objectValue);
  v["role"] = roles;
  return success(v);
}

}  // namespace

void addShareRoutes(RouteTable& t) {
  t["/share/receive"] = Route{receive};
  t["/share/send"] = Route{sent};
  t["/share/role"] = Route{role};
  t["/share/create"] = Route{create};
  t["/share/delete"] = Route{remove};
  t["/user/info"] = Route{userInfo};
  t["/org/info"] = Route{orgInfo};
  t["/group/info"] = Route{groupInfo};
  t["/role/info"] = Route{roleInfo};
}

}  // namespace testserver
