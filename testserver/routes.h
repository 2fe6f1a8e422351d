#pragma once
// The route table of the API and the small request/reply types the route
// handlers share. Each area registers its routes: auth, files, blocks,
// shares and organisation, url pages.
#include <json/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "testserver/store.h"

namespace testserver {

// Error numbers of failure replies (README.md explains when each is sent).
enum Errno {
  kErrExists = 600,          // an item of that name exists already
  kErrNotFound = 601,        // no such item (or its upload has not finished)
  kErrBadName = 602,         // empty or invalid name or path
  kErrNoPermission = 603,    // not the owner and no share privilege for it
  kErrWrongPassword = 604,
  kErrBlockUnavailable = 605,  // a block cannot be served now (retry)
  kErrNotLoggedIn = 608,     // no valid session cookie
  kErrNoSpace = 609,         // the upload does not fit the user's space limit
  kErrBadRequest = 610,      // a required field is missing or malformed
  kErrBusy = 617,            // the server is busy (retry)
  kErrHashMismatch = 618,    // the assembled file does not have the announced MD5
  kErrBlockMismatch = 619,   // a block's bytes do not match its announced sums
  kErrDomain = 633,
  kErrReadFailed = 661,      // reading stored content failed (retry)
  kErrIncomplete = 670,      // user name or password empty
  kErrDeleted = 675,         // the item was deleted already
};

struct ApiRequest {
  std::string method;
  std::string route;
  std::map<std::string, std::string> fields;
  std::map<std::string, std::string> fileParts;  // multipart file parts: name -> bytes
  int64_t userId = 0;
  std::string baseUrl;  // scheme://host:port as the client addressed us
  std::string field(const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
  }
  bool has(const std::string& name) const { return fields.count(name) != 0; }
};

struct ApiReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json; charset=utf-8";
  std::map<std::string, std::string> headers;
  // Raw content streamed from disk instead of `body` (when streamFile is set).
  std::string streamFile;
  int64_t streamOffset = 0;
  int64_t streamLength = 0;
};

ApiReply jsonReply(const Json::Value& v);
ApiReply success(Json::Value v = Json::Value(Json::objectValue));
ApiReply failure(int errnum, const std::string& msg);
std::string compactJson(const Json::Value& v);
bool parseJson(const std::string& text, Json::Value& out);
int64_t toInt64(const std::string& text, int64_t def = 0);

// Shared state of the route handlers.
struct ServerState {
  Store store;
  std::mutex sessionMu;
  std::map<std::string, int64_t> sessions;  // cookie value -> user id
};

using RouteHandler = std::function<ApiReply(ServerState&, const ApiRequest&)>;
struct Route {
  RouteHandler handler;
  bool needsSession = true;
};
using RouteTable = std::map<std::string, Route>;

void addAuthRoutes(RouteTable& t);
void addFileRoutes(RouteTable& t);
void addBlockRoutes(RouteTable& t);
void addShareRoutes(RouteTable& t);
void addUrlRoutes(RouteTable& t);
// HTML pages for "r=site/..." and the "/orvanta" fallback.
ApiReply sitePage(const std::string& r, const std::string& baseUrl);

// Access to items: what a user may see and do, and how an item looks to him.
enum class Area { None, Own, UserShare, Group };
struct View {
  Area area = Area::None;
  std::string path;       // path as the user sees it in that area
  std::string ownerName;  // sharer's or group's name
  Json::Value privilege = Json::Value(Json::arrayValue);
};
View viewOf(ServerState& s, int64_t user, const ServerEntry& e);
bool mayWrite(const View& v);  // own items, groups, and shares with the full role
Json::Value privilegesOfRole(int role);
// The entry in the reply form: every member a JSON text; share areas add
// "owner_type", "owner_name" and "privilege".
Json::Value entryJson(ServerState& s, const ServerEntry& e, const View& v);

// Normalises a client path ("\" or "/" separated, any leading/trailing
// separators) to "/a/b"; "/" for the root; empty when a piece is ".", ".."
// or only blanks. Blanks at the ends of a piece belong to its name and stay.
std::string normalisePath(const std::string& path);

// Content import from a finished temp file, splitting it into default blocks.
bool importFileContent(Store& store, const std::string& tmpFile, std::string& hash, int64_t& size);

}  // namespace testserver

namespace testserver {
// Creates a folder (type 0) or a file (type 1, with stored content `hash` and
// `size`) named `name` below `parent` (null: the owner's root). No checks.
ServerEntry createItem(Store& store, int64_t owner, const ServerEntry* parent, const std::string& name, int type,
                       const std::string& hash, int64_t size, int status = kStatusPresent);
// A name a client may give an item: not empty nor only blanks, no "/" or NUL,
// not "." or "..". Every other name is kept exactly, blanks included.
bool validName(const std::string& name);
// Stores empty content once so that empty files can be served.
std::string emptyContentHash(Store& store);
}  // namespace testserver
