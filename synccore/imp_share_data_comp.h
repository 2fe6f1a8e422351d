#pragma once
// ImpShareDataComp: the comparer of the shares pass. It compares the server's
// records of received shares (below 我接收的共享, the user kind) and of group
// files (below 组文件, the group kind) with the local file rows of the same
// areas and the disk, and queues the resulting sync actions. Every step runs
// once for each kind, group first; the two kinds never mix.
//
// One object serves one pass of the shares task: syncRequest fetches the
// listing, loadLocalData the file rows, folderComp and fileComp decide every
// server record (S) with the local record of its id (L) or of its path (P),
// and localFolderComp and localFileComp decide the local records no server
// record settled.
//
// Rules of the project that hold in every decision:
// - a privilege is a whole word of the record's "|" list, letter case
//   ignored ("download" is not found in "nodownload");
// - an MD5 that cannot be computed equals no hash, so such a file is never
//   taken as unchanged;
// - a local change over a server copy that changed too becomes a conflict
//   (both kept) instead of an upload over the server's edit;
// - a share root missing on disk never deletes anything on the server: its
//   rows are dropped, so the share is fetched again.
#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <string>

#include "include/file_info.h"
#include "shared/error_info.h"
#include "synccore/file_info_set.h"
#include "synccore/i_data_info_comp.h"

// The two kinds of the shares comparer (not the SharedType of a path: a
// received share is SharedType 1, a group file SharedType 2).
enum ShareKind {
  SHARE_KIND_USER = 0,
  SHARE_KIND_GROUP = 1,
};

// The type of a queued action on a folder handled as a whole; with file id
// 0 it names a share root.
constexpr uint8_t ACTION_TYPE_WHOLE_FOLDER = 2;

class ImpShareDataComp : public IDataInfoComp {
 public:
  ImpShareDataComp();
  ~ImpShareDataComp();

  bool init(int unused) override;
  void clear() override;
  int syncRequest() override;
  // Group half, then user half; the user half's code when it failed, else
  // the group half's.
  int folderComp() override;
  int fileComp() override;
  // Group half, then user half; the group half's code when it failed, else
  // the user half's.
  int localFolderComp() override;
  int localFileComp() override;
  int loadLocalData() override;

  // ---- helpers of every step ----
  // True when `word` is one of the "|"-separated words of `authority`,
  // letter case and surrounding blanks ignored.
  static bool hasPrivilege(const std::string& word, const std::string& authority);
  // Drops a local record: queues its delete on the local-database side.
  int queueLocalDbDeleteRecord(const FileInfo& record);
  // Drops every file row strictly below a folder, deepest first (never the
  // folder's own row). 1 when the rows could be read, else 0.
  int queueLocalDbDeleteUnder(const std::string& path);

  // ---- local-only passes and their decisions ----
  int localGroupFolderComp();
  int localUserFolderComp();
  int localGroupFileComp();
  int localUserFileComp();
  int compLocalFolder(const FileInfo& record, ShareKind kind);
  int compLocalFile(const FileInfo& record, ShareKind kind);

  // ---- server folder records ----
  int groupFolderComp();
  int userFolderComp();
  int compGroupFolderInfo(const FileInfo& server, const FileInfo& local);
  int compGroupFolderInfo(const FileInfo& server);
  int compUserFolderInfo(const FileInfo& server, const FileInfo& local);
  int compUserFolderInfo(const FileInfo& server);
  int compFolderInfo(const FileInfo& server, const FileInfo& local);
  int compFolderInfo(const FileInfo& server, ShareKind kind);

  // ---- server file records ----
  int groupFileComp();
  int userFileComp();
  int compGroupFileInfo(const FileInfo& server, const FileInfo& local);
  int compGroupFileInfo(const FileInfo& server);
  int compUserFileInfo(const FileInfo& server, const FileInfo& local);
  int compFileInfo(const FileInfo& server, const FileInfo& local);
  int compFileInfo(const FileInfo& server, ShareKind kind);

  FileInfoSet serverGroupRecords;
  FileInfoSet serverUserRecords;
  FileInfoSet localUserRecords;
  FileInfoSet localGroupRecords;
  // The last failure of syncRequest or loadLocalData.
  ErrorInfo lastError;

  // Called with the path before every further look at the disk that a
  // decision makes; lets a test change the disk between the looks. Empty in
  // the engine.
  std::function<void(const std::string& path)> beforeReprobe;

 private:
  enum class Disk { Nothing, Folder, File };
  static Disk probe(const std::string& path);
  Disk reprobe(const std::string& path) const;

  FileInfoSet& serverSet(ShareKind kind) { return kind == SHARE_KIND_GROUP ? serverGroupRecords : serverUserRecords; }
  FileInfoSet& localSet(ShareKind kind) { return kind == SHARE_KIND_GROUP ? localGroupRecords : localUserRecords; }
  // The record of the folder holding `path`: the kind's local record, else
  // the kind's live server record (whose privileges the server granted).
  bool findParent(ShareKind kind, const std::string& path, FileInfo& out);

  int localPass(ShareKind kind, bool folders);
  // A local folder the server does not know: created on the server unless
  // the record of its parent folder grants neither "create" nor "upload".
  int createFolderOnServer(const std::string& title, const FileInfo& record, ShareKind kind,
                           const std::string& parentWord, const std::string& joint);
  // The loop of folderComp (folders) or fileComp over one kind's server
  // records, each with the local record of its id; the first failing
  // decision's code is kept.
  int serverLoop(ShareKind kind, bool folders);
  int decide(ShareKind kind, bool folders, const FileInfo& server, const FileInfo* local);

  // The share roots whose rows this pass dropped because the folder is
  // missing on disk (normalised, lower case).
  std::set<std::string> droppedShareRoots_;
};
