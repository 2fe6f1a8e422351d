// The shares comparer's four step drivers: group half first, both halves
// always run, and a failure of either half is the step's result.
#include <gtest/gtest.h>

#include <json/json.h>

#include "share_env.h"
#include "support/forwarding_store.h"
#include "synccore/engine_globals.h"

using namespace sharetest;

namespace {

// The real store, refusing to queue any action whose path holds `refused`.
class RefusingStore : public orvatest::ForwardingStore {
 public:
  RefusingStore(ILocalStore* real, std::string refused) : ForwardingStore(real), refused_(std::move(refused)) {}
  ~RefusingStore() = default;
  bool addSyncBigItem(const SyncAction* a, int* e) override { return !refuse(a, e) && real_->addSyncBigItem(a, e); }
  bool addSyncSmallItem(const SyncAction* a, int* e) override {
    return !refuse(a, e) && real_->addSyncSmallItem(a, e);
  }

 private:
  bool refuse(const SyncAction* a, int* e) {
    if (a->file_path.find(refused_) == std::string::npos) return false;
    if (e) *e = LOCAL_STORE_SQL_ERROR;
    return true;
  }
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
