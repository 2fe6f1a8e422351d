// The shares comparer's four step drivers: group half first, both halves
// always run, and a failure of either half is the step's result.
#include <gtest/gtest.h>

#include <json/json.h>

#include "share_env.h"
#include "synccore/engine_globals.h"

using namespace sharetest;

namespace {

// The real store, refusing to queue any action whose path holds `refused`.
class RefusingStore : public ILocalStore {
 public:
  RefusingStore(ILocalStore* real, std::string refused) : real_(real), refused_(std::move(refused)) {}
  void setSyncPath(const std::wstring& root) override { real_->setSyncPath(root); }
  bool openDatabase(const std::wstring& f, int* e) override { return real_->openDatabase(f, e); }
  bool closeDatabase(const std::wstring& f, int* e) override { return real_->closeDatabase(f, e); }
  bool executeSql(const std::string& s, int* e) override { return real_->executeSql(s, e); }
  bool updateItem(const std::string& t, const StringMap& w, const StringMap& v, int* e) override {
    return real_->updateItem(t, w, v, e);
  }
  bool deleteItem(const std::string& t, const StringMap& w, int* e) override { return real_->deleteItem(t, w, e); }
  bool clearTable(const std::string& t, int* e) override { return real_->clearTable(t, e); }
  bool getAllItems(const std::string& t, Json::Value** r, int* e) override { return real_->getAllItems(t, r, e); }
  bool getPersonItems(Json::Value** r, int* e) override { return real_->getPersonItems(r, e); }
  bool getPersonChangedItems(Json::Value** r, int* e) override { return real_->getPersonChangedItems(r, e); }
  bool getShareItems(Json::Value** r, int* e) override { return real_->getShareItems(r, e); }
  bool getAllData(const std::string& t, Json::Value** r, int* e) override { return real_->getAllData(t, r, e); }
  bool getItems(const std::string& t, const std::string& c, Json::Value** r, int* e) override {
    return real_->getItems(t, c, r, e);
  }
  bool getItemsByPairs(const std::string& t, const StringPairs& a, const StringPairs& n, Json::Value** r,
                       int* e) override {
    return real_->getItemsByPairs(t, a, n, r, e);
  }
  bool findItems(const std::string& t, const StringMap& w, Json::Value** r, int* e) override {
    return real_->findItems(t, w, r, e);
  }
  int64_t getCount(const std::string& t) override { return real_->getCount(t); }
  bool addSyncBigItem(const SyncAction* a, int* e) override { return refuse(a, e) ? false : real_->addSyncBigItem(a, e); }
  bool addSyncSmallItem(const SyncAction* a, int* e) override {
    return refuse(a, e) ? false : real_->addSyncSmallItem(a, e);
  }
  bool addOptionSyncItem(const SyncOptionRecord* o, int* e) override { return real_->addOptionSyncItem(o, e); }
  bool addEventItem(const EventRecord* v, int* e) override { return real_->addEventItem(v, e); }
  bool addFileItem(const FileInfo* f, int* e) override { return real_->addFileItem(f, e); }
  bool isOpen() override { return real_->isOpen(); }
  void freeResult(Json::Value** r) override { real_->freeResult(r); }
  void freeJson(Json::Value* r) override { real_->freeJson(r); }

 private:
  bool refuse(const SyncAction* a, int* e) {
    if (a->file_path.find(refused_) == std::string::npos) return false;
    if (e) *e = LOCAL_STORE_SQL_ERROR;
    return true;
  }
  ILocalStore* real_;
  std::string refused_;
};

// One new server folder and one new local folder in each area, every
// folder selected.
struct TwoAreas {
  explicit TwoAreas(ShareEnv& env) {
    for (const char* top : {"/我接收的共享", "/组文件", "/我接收的共享/ann", "/组文件/g", "/我接收的共享/ann/n",
                            "/组文件/g/g", "/组文件/g/g/n", "/我接收的共享/ann/d", "/组文件/g/g/d"}) {
      env.select(top);
    }
    FileInfoMap user, group;
    user[20].push_back(ShareEnv::rec(env.user("n"), 20, 0, kAll));
    group[21].push_back(ShareEnv::rec(env.group("g/n"), 21, 0, kAll));
    env.comp.serverUserRecords.load(user);
    env.comp.serverGroupRecords.load(group);
    FileInfoMap localUser, localGroup;
    localUser[-1].push_back(ShareEnv::rec(env.user("d/new"), -1, 0, kAll));
    localGroup[-1].push_back(ShareEnv::rec(env.group("g/d/new"), -1, 0, kAll));
    for (const auto* m : {&localUser, &localGroup}) env.put(m->begin()->second.front().file_path, Disk::Folder);
    env.comp.localUserRecords.load(localUser);
    env.comp.localGroupRecords.load(localGroup);
  }
};

TEST(ShareSteps, GroupHalfFirst) {
  ShareEnv env;
  ASSERT_TRUE(env.ready());
  TwoAreas areas(env);
  EXPECT_EQ(env.comp.folderComp(), 0);
  EXPECT_EQ(env.comp.localFolderComp(), 0);
  const std::vector<SyncAction> q = env.queued();
  ASSERT_EQ(q.size(), 4u) << describe(q);
  EXPECT_EQ(q[0].file_path, env.group("g/n"));     // created locally
  EXPECT_EQ(q[1].file_path, env.user("n"));
  EXPECT_EQ(q[2].file_path, env.group("g/d/new"));  // created on the server
  EXPECT_EQ(q[3].file_path, env.user("d/new"));
}

// Whichever half fails, the other still runs and the step fails.
TEST(ShareSteps, BothHalvesRunAndEitherFailureIsTheResult) {
  for (const std::string refused : {"组文件", "我接收的共享"}) {
    ShareEnv env;
    ASSERT_TRUE(env.ready());
    TwoAreas areas(env);
    RefusingStore store(env.store, refused);
    m_s_db_manager_i = &store;
    EXPECT_EQ(env.comp.folderComp(), 7704) << refused;
    EXPECT_EQ(env.comp.localFolderComp(), 7704) << refused;
    m_s_db_manager_i = env.store;
    const std::vector<SyncAction> q = env.queued();
    ASSERT_EQ(q.size(), 2u) << describe(q);
    for (const SyncAction& a : q) EXPECT_EQ(a.file_path.find(refused), std::string::npos) << a.file_path;
  }
}

}  // namespace
