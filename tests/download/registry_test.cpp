// The task key, the work-file names, the registry map, the folder-creation
// handlers and the progress texts.
#include <gtest/gtest.h>

#include "download_env.h"
#include "transfer/download_registry.h"
#include "transfer/download_task.h"

namespace {

// `taskKey` lowercases only ASCII letters, so Ä and ä give different keys. The wide and UTF-8
// forms meet in one key: `L"/sync/Ärger.txt"` and `"/sync/\xc3\x84RGER.txt"` both fold to
// "/sync/Ärger.txt".
TEST(DownloadRegistry, TaskKeyFoldsOnlyAsciiCase) {
  EXPECT_EQ(taskKey(std::wstring(L"/Sync/Docs/A.TXT")), taskKey(std::wstring(L"/sync/docs/a.txt")));
  EXPECT_EQ(taskKey(std::wstring(L"/Sync/A.TXT")), "/sync/a.txt");
  EXPECT_NE(taskKey(std::wstring(L"/sync/Ärger.txt")), taskKey(std::wstring(L"/sync/ärger.txt")));
  EXPECT_EQ(taskKey(std::wstring(L"/sync/Ärger.txt")), taskKey(std::string("/sync/\xc3\x84RGER.txt")));
}

// An empty path gives empty names. For L"/a" the hashed bytes are 2F 00 61 00, the work file is
// `<tempdir>/<md5>_DL_tmp`, and the block-state file appends ".DLBLO". The names are case
// sensitive, so L"/A" gives a different file.
TEST(DownloadRegistry, WorkFileNames) {
  DownloadRegistry reg;
  reg.setTempDir(L"/tmp/dl");
  EXPECT_TRUE(reg.getTempFilePath(L"").empty());
  EXPECT_TRUE(reg.getBlockStatePath(L"").empty());
  // The name is the MD5 of the path's UTF-16LE bytes.
  const std::wstring temp = reg.getTempFilePath(L"/a");
  const std::string md5 = dltest1::md5Of(std::string("/\0a\0", 4));
  EXPECT_EQ(temp, L"/tmp/dl/" + std::wstring(md5.begin(), md5.end()) + L"_DL_tmp");
  EXPECT_EQ(reg.getBlockStatePath(L"/a"), temp + L".DLBLO");
  EXPECT_NE(reg.getTempFilePath(L"/A"), temp);
  EXPECT_EQ(DownloadRegistry().getTempDir(), DownloadRegistry::defaultTempDir());
}

// `addTask` keeps the first task for a key and refuses the second. `removeTaskIf` removes the
// entry only when it still holds the given task, so a holder of an older task cannot remove a
// newer one.
TEST(DownloadRegistry, MapKeepsOneTaskPerKey) {
  DownloadRegistry reg;
  auto first = std::make_shared<DownloadTask>();
  auto second = std::make_shared<DownloadTask>();
  EXPECT_TRUE(reg.addTask("/a", first));
  EXPECT_FALSE(reg.addTask("/a", second));
  EXPECT_EQ(reg.findTask("/a"), first);
  EXPECT_EQ(reg.findTask("/b"), nullptr);
  EXPECT_FALSE(reg.removeTaskIf("/a", second));
  EXPECT_TRUE(reg.removeTaskIf("/a", first));
  EXPECT_TRUE(reg.taskMap.empty());
}

// The before handler tells the watcher to ignore "file_path". The after handler ends the ignore
// only when a "result" member exists. A null path, text that is not JSON or a zero context means
// nothing is told.
TEST(DownloadRegistry, FolderCreationHandlersTellTheWatcher) {
  DownloadRegistry reg;
  dltest1::RecordingMonitor monitor;
  const intptr_t ctx = reinterpret_cast<intptr_t>(&reg);
  // Without a watcher nothing is told (and nothing breaks).
  DownloadRegistry::beforeFileOpCallback("{\"file_path\":\"/s/x\"}", ctx);
  fileMonitor = &monitor;
  struct Case {
    bool before;
    const char* text;
    intptr_t context;
  } cases[] = {
      {true, "{\"file_path\":\"/s/a\"}", ctx},
      {false, "{\"file_path\":\"/s/a\",\"result\":\"success\"}", ctx},
      {false, "{\"file_path\":\"/s/b\"}", ctx},               // no "result": nothing
      {true, "{\"file_path\":null}", ctx},                     // null path: nothing
      {true, "not json", ctx},                                 // unparsable: nothing
      {true, "{\"file_path\":\"/s/c\"}", 0},                   // no context: nothing
      {false, "{\"file_path\":\"/s/d\",\"result\":null}", ctx},  // "result" present, value unused
  };
  for (const Case& c : cases) {
    if (c.before)
      DownloadRegistry::beforeFileOpCallback(c.text, c.context);
    else
      DownloadRegistry::afterFileOpCallback(c.text, c.context);
  }
  // The global is reset before the checks, since `monitor` is a local that goes away at the end of
  // the test.
  fileMonitor = nullptr;
  EXPECT_EQ(monitor.calls(), (std::vector<std::string>{"add_ignore /s/a", "remove_ignore /s/a", "remove_ignore /s/d"}));
}

// Progress texts are compact JSON with keys in sorted order, ending in a newline. Speed prints as
// 0.0, and members never set on a `TransferProgress` are left out.
TEST(DownloadRegistry, ProgressTextsAreCompactAndSorted) {
  _ThreadPara p;
  p.fileId = 77;
  p.localPath = "/Sync/a.txt";
  p.fileSize = 10;
  p.md5 = "ABC";
  EXPECT_EQ(downloadResultText(p, 10, "success", 0),
            "{\"err_code\":0,\"file_id\":77,\"file_md5\":\"ABC\",\"file_path\":\"/Sync/a.txt\",\"file_size\":10,"
            "\"now_size\":10,\"speed\":0.0,\"state\":\"success\"}\n");
  EXPECT_EQ(TransferProgress().fileId(-1).filePath("/x").state("cancel").errCode(0).text(),
            "{\"err_code\":0,\"file_id\":-1,\"file_path\":\"/x\",\"state\":\"cancel\"}\n");
}

// `getRunningDownloads` clamps a negative count to 0 and stores the 0, and leaving at 0 does not
// go below 0.
TEST(DownloadRegistry, RunningCountNeverGoesBelowZero) {
  runningDownloads = -3;
  EXPECT_EQ(getRunningDownloads(), 0);
  EXPECT_EQ(runningDownloads.load(), 0);
  leaveDownloadThread();
  EXPECT_EQ(runningDownloads.load(), 0);
  enterDownloadThread();
  EXPECT_EQ(getRunningDownloads(), 1);
  leaveDownloadThread();
}

}  // namespace
