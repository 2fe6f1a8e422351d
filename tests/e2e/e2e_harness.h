#pragma once
// The end-to-end harness: the test server edited through TestServer, a real
// sync folder edited by real file operations, and the host program running
// the five libraries in a process of its own. syncRound() asks the host for
// a sync-now and waits, bounded, for the end of its cycle (tray_msg 1 after
// the sync-now's start notice): a cycle that never ends fails its round.
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

#include <json/json.h>

#include "support/test_env.h"
#include "testserver/test_server.h"

namespace e2e {

class Harness {
 public:
  Harness();
  ~Harness();
  bool ready() const { return ann != 0; }

  // Starts the host; true once it reported its start sequence done.
  bool startHost();
  // SIGTERM and a bounded wait for the host's end; its exit status.
  int stopHost();
  // A sync-now, then up to `seconds` for its cycle's tray_msg 1.
  bool syncRound(int seconds = 60);
  // Waits up to `seconds` for a notice line holding `text`, after `from` lines.
  bool waitForNotice(const std::string& text, size_t from, int seconds);
  // Copies the notices and the engine log to $ORVA_E2E_TRACE, when set.
  void keepTrace() const;
  // The notice lines the host wrote so far.
  std::vector<std::string> noticeLines() const;
  // "" when 我的文件 equals the server's own tree, else the differences.
  std::string compareMine() const;
  std::string myFiles() const { return root + "/我的文件"; }

  testserver::TestServer server;
  int64_t ann = 0;
  orvatest::TempDir dir{"e2e"};
  std::string root;
  std::string noticeFile;
  pid_t host = -1;
  // Run the host with the transfer services' normal waits.
  bool realPacing = false;

  // Selective sync (round 5). A selection change, one folder a line as
  // "OPTION FILE_ID PATH" (PATH below the sync root: "/我的文件/a"; option 0
  // unticks the folder and all below it, 1 ticks them, 2 marks a folder
  // partly selected). Before startHost the host applies it ahead of its first
  // scan; while it runs, at once. True once applied.
  bool changeSelection(const std::vector<std::string>& lines);
  // compareMine without the differences at or below `folder` ("/a").
  std::string compareMineExcept(const std::string& folder) const;

  // ---- shares and group folders received by ann ----
  // Shares `folder` of `owner` (named `ownerName` on the server) with ann
  // under `role` (1 reads, 2 may do everything); the share's local folder.
  std::string shareWithAnn(int64_t owner, const std::string& ownerName, const std::string& folder, int role);
  // Ends the share of `folder` as its owner does, through the server's
  // "/share/delete" with the owner's own session; the folder stays his.
  bool endShareAsOwner(int64_t owner, const std::string& ownerName, const std::string& password,
                       const std::string& folder);
  // A group with ann as member; its id.
  int64_t addGroupWithAnn(const std::string& name);
  // Where a received share and a group's tree live locally:
  // 我接收的共享/<sharer>/<shared folder's name>, 组文件/<group>.
  std::string receivedDir(const std::string& ownerName, const std::string& folder) const;
  std::string groupDir(const std::string& name) const;
  // "" when every share made through shareWithAnn equals its server folder
  // (a share ended, or whose folder is gone on the server, must be gone
  // locally) and every group's folder equals the group's tree; else the
  // differences, each line headed by the local folder it is about.
  std::string compareShares() const;
  // The content of the file that was at `originalFile`, when the trash
  // ($XDG_DATA_HOME/Trash) holds it, itself or inside a trashed folder.
  std::optional<std::string> trashedContent(const std::string& originalFile) const;

  struct ReceivedShare {
    int64_t owner;
    std::string ownerName;
    std::string folder;
    bool ended = false;
  };
  std::vector<ReceivedShare> shares;
  std::vector<std::pair<int64_t, std::string>> groups;

  // For the kill -9 rounds: the host ended without its quit sequence, and
  // the database each start reported opening (startHost() again restarts
  // it on the same server, sync folder and user).
  void killHost();
  std::vector<std::string> hostDatabases() const;
  // For the fault rounds: the download work files ("_DL_tmp", ".DLBLO") found
  // in the sync folder or the cache folder, one a line; "" when there are none.
  std::string workFilesLeft() const;

  // ---- every change carried, every sync-now ended ----
  // Run the host with automatic sync off (set before startHost): passes run
  // only at a sync-now.
  bool manualMode = false;
  // Polls the condition for up to `seconds` (the host must stay up); the
  // result of the last test.
  bool waitUntil(const std::function<bool()>& condition, int seconds);
  // Waits for the download-completed notice (tray_msg 2) of a local path.
  bool waitForDownload(const std::string& localPath, int seconds);
  // A fault for the next `times` requests of `route`.
  static testserver::Fault fault(testserver::FaultKind kind, const char* route, int value, int times);

  // ---- faults the user can mend: unreadable items, a full disk, hostile listings ----
  // Run the host without root's right to read what mode bits forbid
  // (ORVA_E2E_NO_DAC_OVERRIDE), so a mode 000 item is unreadable to it.
  bool withoutDacOverride = false;
  // The "tray_msg" notices with message id `msgId` among the notice lines
  // from `from` on, parsed.
  std::vector<Json::Value> trayNotices(const std::string& msgId, size_t from = 0) const;

  // ---- for the rounds with the host stopped between two rounds ----
  // Starts the host again and lets it settle: its start-up scan and first
  // pass may do all there is before a sync-now comes, so each round may be
  // idle; a second round runs while 我的文件 still differs from the server.
  bool restartAndSettle(int seconds = 240);
  // The logged requests of `route` whose form field `field` is `value`.
  size_t requestsWith(const std::string& route, const std::string& field, const std::string& value) const;

  // ---- the sync folder as a boundary: the host's private places ----
  // The host's log folder ($XDG_STATE_HOME/orvanta/log) and its default
  // download cache ($XDG_CACHE_HOME/orvanta/orva.cache), both below `dir`.
  std::string logDir() const { return dir.path() + "/state/orvanta/log"; }
  std::string cacheDir() const { return dir.path() + "/cache/orvanta/orva.cache"; }
};

}  // namespace e2e
