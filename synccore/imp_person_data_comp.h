#pragma once
// ImpPersonDataComp: the comparer of the user's own files (the area below
// 我的文件). One object serves one pass of the own-files task: syncRequest
// fetches the server's full or changed listing, loadLocalData the file rows,
// and the four decision steps turn server record (S), local record (L, by
// server id; P, by path) and disk into queued actions.
//
// Two rules of the project hold in every decision:
// - an MD5 that cannot be computed (unreadable, in use, stopped) equals no
//   hash at all, so such a file is never taken as unchanged;
// - of a local case clash (two names of one folder equal but for ASCII
//   case) only the first name in byte order takes part; the others are left
//   alone. A server path equal to the local one but for case is taken in
//   the local spelling.
#include <functional>
#include <list>
#include <string>

#include "include/file_info.h"
#include "shared/error_info.h"
#include "synccore/file_info_set.h"
#include "synccore/i_data_info_comp.h"
#include "synccore/sync_hooks.h"

class ImpPersonDataComp : public IDataInfoComp, public TagJsonSink {
 public:
  ImpPersonDataComp();
  ~ImpPersonDataComp();

  bool init(int unused) override;
  void clear() override;
  int syncRequest() override;
  int folderComp() override;
  int fileComp() override;
  int localFolderComp() override;
  int localFileComp() override;
  int loadLocalData() override;

  // Writes TAG of the file row named by the JSON text's "file_id" and
  // "file_path" (all three members texts); a text that does not parse, or a
  // failed write, is dropped.
  void applyTagJson(const std::string& jsonText) override;

  // Folder decisions.
  int compFolderInfo(const FileInfo& local, const FileInfo& server);
  int checkFolderInfoStatusIsDelete(const FileInfo& server, const FileInfo& local);
  int checkFolderInfoStatusIsNotDelete(const FileInfo& server, const FileInfo& local);
  int compFolderInfo(const FileInfo& server);
  // File decisions.
  int compFileInfo(const FileInfo& local, const FileInfo& server);
  int checkFileInfoStatusIsDelete(const FileInfo& server, const FileInfo& local);
  int checkFileInfoStatusIsNotDelete(const FileInfo& local, const FileInfo& server);
  int compFileInfo(const FileInfo& server);

  // The server's own-files records of this pass, and the local records no
  // decision has settled yet.
  FileInfoSet serverRecords;
  FileInfoSet localRecords;
  // The last failure of syncRequest or loadLocalData.
  ErrorInfo lastError;
  // Set by the task when this pass takes the server's full listing.
  bool fullListing;
  // Set once syncRequest received a listing that passed the reply check.
  bool listed = false;

  // Called with the path before every second look at the disk that a
  // decision makes ("probing again"); lets a test change the disk between
  // the two looks. Empty in the engine.
  std::function<void(const std::string& path)> beforeReprobe;

 private:
  enum class Disk { Nothing, Folder, File };
  Disk probe(const std::string& path) const;
  Disk reprobe(const std::string& path) const;

  void checkRepeatedUpdates();
  // The loop of folderComp (folders) or fileComp: each server record with
  // the local record of its id, the first failing decision's code kept.
  int decideEach(const std::list<FileInfo>& records, bool folders);
  // One server record of that loop; false when the stop flag ends the walk.
  bool decideRecord(const FileInfo& server, bool folders, int& result);
  int queueAction(const char* title, const FileInfo& server, const FileInfo* local, SyncAction& action,
                  const char* failText, const char* okText, const FileInfo* ifChangedAgainst = nullptr,
                  bool failAtDebug = false);
  // False when the action could not be queued; `code` is then the step's result.
  bool queueLocalOnly(SyncAction& action, int& code, const FileInfo* ifChangedAgainst = nullptr);
  static int drop(const FileInfo& record);
  // True when a local-only record lies in the selection (walking up its
  // folders); else it is logged, dropped when outside it, and skipped.
  static bool selectedForSync(const FileInfo& record, const char* undecidedText);
  void removeSettled(const FileInfo& record);
};
