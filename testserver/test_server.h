#pragma once
// TestServer: a real Orvanta server on 127.0.0.1 for tests and for trying the
// client out.
//
// It speaks the client's protocol over HTTP or HTTPS: every request goes to
// "/orvanta/index.php" and is routed on the query parameter `r`
// ("api/files/start" -> route "/files/start"); bodies are forms or multipart;
// replies are JSON envelopes {"result": "success"|"failure", "errno", "msg"}
// or raw bytes for "/files/data" and "/blocks/data". A session cookie from
// "/user/login" is required by every other API route. Replies are never
// compressed. State lives in a data folder: an SQLite file (server.db) for
// accounts, the file tree, block tables, uploads and shares, and the content
// files, each stored once per MD5.
//
// Typical use in a test:
//
//   testserver::TestServer srv;                    // temp data folder, port 0
//   ASSERT_TRUE(srv.start());
//   int64_t ann = srv.addUser("corp", "ann", "pw");
//   srv.putFile(ann, "/docs/a.txt", "hello");      // arrange the server side
//   ... run the client against srv.hostPort() / srv.apiUrl("/user/login") ...
//   EXPECT_EQ(srv.compareWithLocal(ann, "/", localDir), "");  // one oracle
//   srv.armFault({testserver::FaultKind::Errno, "/blocks/data", 605});
//   for (auto& r : srv.requests("/files/start")) ...           // request log
//
// Paths on the server side are "/"-separated below the owner's space root
// ("/docs/a.txt"; "/" is the root). Every method is thread-safe. The edits
// and queries work on a server that is not started as well (a seeding tool's
// use): they open its data folder first, and a later start() serves them.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testserver {

// One item of a server tree.
struct ServerEntry {
  int64_t id = 0;
  int64_t parent = 0;      // 0: directly below the owner's root
  int64_t owner = 0;       // account id (a user or a group)
  int type = 0;            // 0 folder, 1 file
  std::string name;
  std::string path;        // "/a/b.txt" below the owner's root
  std::string hash;        // MD5 of the content (files)
  int64_t size = 0;
  int64_t mtime = 0;       // seconds since 1970: last change on the server
  int status = 0;          // 0 present, 2 deleted
};

// One request as the server received it.
struct LoggedRequest {
  std::string method;                         // "GET" or "POST"
  std::string route;                          // "/files/start"; "site/..." pages keep their r text
  std::map<std::string, std::string> fields;  // decoded form/query/multipart text fields ("password" masked)
  bool hasCookie = false;                     // the session cookie was sent
  bool sessionValid = false;                  // ... and named a live session
  int64_t userId = 0;                         // the session's user, 0 without one
  std::string fault;                          // kind of fault applied, empty when none
};

enum class FaultKind {
  Status,   // answer with HTTP status `value` and a short text body
  Errno,    // answer HTTP 200 with {"errno": value, "msg": ..., "result": "failure"}
  CutBody,  // answer normally but close the connection after `value` body bytes
  Delay,    // wait `value` milliseconds, then answer normally
  Drop,     // close the connection without sending anything
  Members,  // answer normally, with the members of the JSON object `members` set in the reply
  Body,     // answer HTTP 200 with `members` as the whole body, as it is (an HTML page, broken JSON)
};

// A fault armed for the next `times` requests that match `route` (empty: any
// route) and, when `field` is set, whose form field `field` equals `fieldValue`.
struct Fault {
  FaultKind kind = FaultKind::Status;
  std::string route;
  int value = 500;
  int times = 1;
  std::string field;
  std::string fieldValue;
  std::string members;  // Members: a JSON object text, e.g. {"instant":1}; Body: the body
};

struct TestServerOptions {
  std::string dataDir;   // empty: a fresh temporary folder, removed by the destructor
  std::string host = "127.0.0.1";
  int port = 0;          // 0: any free port
  std::string certFile;  // both set: serve HTTPS with this PEM certificate chain ...
  std::string keyFile;   // ... and PEM private key
};

class TestServer {
 public:
  explicit TestServer(TestServerOptions options = TestServerOptions());
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Opens the data folder, binds and starts serving on a background thread.
  // Fails when another socket listens on the port: it is never shared. A
  // start after stop() serves the same data on the same port again.
  bool start();
  // After a failed start(): the address was taken by another socket.
  bool addressInUse() const;
  void stop();
  bool running() const;

  int port() const;
  bool tls() const;
  std::string hostPort() const;   // "127.0.0.1:port", the client's "domain_host"
  std::string baseUrl() const;    // "http://127.0.0.1:port" (https with TLS)
  std::string apiUrl(const std::string& route) const;  // baseUrl + "/orvanta/index.php?r=api" + route
  const std::string& dataDir() const;

  // Accounts. addUser returns the new user's id (or the existing one's, with
  // the password replaced). Groups are accounts that own a tree but cannot log in.
  int64_t addUser(const std::string& domain, const std::string& name, const std::string& password,
                  int64_t spaceLimit = 10LL * 1024 * 1024 * 1024);
  std::optional<int64_t> findUser(const std::string& domain, const std::string& name) const;
  int64_t addGroup(const std::string& name);
  void addGroupMember(int64_t groupId, int64_t userId);

  // The owner's tree. mkdir and putFile create missing parent folders and
  // return the item's id; putFile replaces the content of an existing file.
  int64_t mkdir(int64_t owner, const std::string& path);
  int64_t putFile(int64_t owner, const std::string& path, const std::string& bytes);
  int64_t putFileFromDisk(int64_t owner, const std::string& path, const std::string& localFile);
  bool remove(int64_t owner, const std::string& path);  // marks the subtree deleted (status 2)
  // Changes as the space's other users make them: `rename` gives the item at
  // `path` the name `newName` in its folder, `move` puts it (a folder with its
  // subtree) into the folder `folderPath` ("/" the root) under its name. Ids
  // stay; the item and its subtree get the new paths and the change time now,
  // so they show in "/files/updates" (never as deletions). A refused change
  // leaves the tree as it was, returns false and sets `errnum` (when given) to
  // the server's error number: 601 no such item or folder, 602 an invalid name
  // or a move into the item itself or its own subtree, 600 an item of that name
  // in the target folder. Names are kept exactly, blanks included.
  bool rename(int64_t owner, const std::string& path, const std::string& newName, int* errnum = nullptr);
  bool move(int64_t owner, const std::string& path, const std::string& folderPath, int* errnum = nullptr);
  std::optional<ServerEntry> find(int64_t owner, const std::string& path) const;  // present items only
  std::optional<ServerEntry> entry(int64_t id) const;                              // any status
  std::vector<ServerEntry> list(int64_t owner, bool withDeleted = false) const;    // sorted by path
  std::optional<std::string> readFile(int64_t owner, const std::string& path) const;
  // Moves the item's change time (and the times of its subtree) to `mtime`.
  void setMtime(int64_t id, int64_t mtime);

  // Shares `fileId` (a folder or file of its owner) with a user. Role 1 reads
  // (preview, download); role 2 (the default) may do everything.
  void share(int64_t fileId, int64_t toUserId, int roleId = 2);

  // Compares the present items below `serverFolder` with the tree below
  // `localDir` (names, types, file contents). Returns "" when they are equal,
  // else one line per difference.
  std::string compareWithLocal(int64_t owner, const std::string& serverFolder,
                               const std::string& localDir) const;

  // Request log, oldest first; route filter empty = all.
  std::vector<LoggedRequest> requests(const std::string& route = std::string()) const;
  void clearRequests();

  // Faults, matched in arming order; each use counts down its `times`.
  void armFault(const Fault& fault);
  void clearFaults();

  // Ends every session, as a restarted server does: each request with an old
  // cookie is answered 608 "not logged in" until its client logs in again.
  void forgetSessions();

  // Answer of "/url/update".
  void setUpdateInfo(const std::string& version, const std::string& url);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Certificates for HTTPS tests: a fresh CA and a server certificate for
// 127.0.0.1 and localhost signed by it, written as PEM files into `dir`.
struct TestCertificates {
  std::string caFile;    // trust this (CURLOPT_CAINFO)
  std::string certFile;  // server certificate
  std::string keyFile;   // server private key
};
bool makeTestCertificates(const std::string& dir, TestCertificates& out);

}  // namespace testserver
