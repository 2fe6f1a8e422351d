// The database-only executors on the real store: which row each touches and
// what it writes.
#include <gtest/gtest.h>

#include "support/forwarding_store.h"
#include "synccore/engine_globals.h"
#include "handler_env.h"

using enginetest::EngineEnv;
using namespace handlertest;

namespace {

// The real store, except that a delete naming FILE_ID fails.
class FailingIdDeleteStore : public orvatest::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  bool deleteItem(const std::string& t, const StringMap& w, int* e) override {
    if (w.count("FILE_ID")) {
      if (e) *e = 1;
      return false;
    }
    return real_->deleteItem(t, w, e);
  }
};

FileInfo row(const std::string& path, int64_t id, int type, const std::string& md5 = "11111111111111111111111111111111") {
  FileInfo f = EngineEnv::record(path, id, type, md5);
  f.parent_id = 3;
  f.size = 77;
  f.tag = "modify";
  f.changed = 1;
  FileInfo::setHash(f.hash_new, "22222222222222222222222222222222");
  return f;
}

}  // namespace

TEST(LocalDb, UpdateWritesThePlainRowOrFlagsTheConflictOnIdAndPath) {
  HandlerEnv h;
  ASSERT_TRUE(h.ready());
  const std::string p = h.env.myFiles() + "/a.txt";
  const std::string q = h.env.myFiles() + "/b.txt";
  h.env.addFile(row(p, 5, 1));
  h.env.addFile(row(q, 5, 1));
  SyncHandlerTask task;

  // A conflict touches only the row with both the id and the path, and only
  // its tag, changed flag and new hash.
  SyncAction c = action("modify", "localDB", p, 5, "ffffffffffffffffffffffffffffffff");
  c.confilict = 1;
  EXPECT_TRUE(task.updateLocalDB(c));
  Json::Value a = h.env.fileRow(p);
  EXPECT_EQ(a["tag"].asString(), "conflict");
  EXPECT_EQ(a["changed"].asString(), "0");
  EXPECT_EQ(a["hash_new"].asString(), "");
  EXPECT_EQ(a["hash_old"].asString(), "11111111111111111111111111111111");
  EXPECT_EQ(a["parent_id"].asString(), "3");
  EXPECT_EQ(h.env.fileRow(q)["tag"].asString(), "modify");
  c.file_id = 6;
  c.file_path = q;
  EXPECT_TRUE(task.updateLocalDB(c));
  EXPECT_EQ(h.env.fileRow(q)["tag"].asString(), "modify");

  // Without a conflict the row of the path takes the action's item; a folder
  // handled as a whole is written as a folder.
  SyncAction m = action("modify", "localDB", q, 8, "ffffffffffffffffffffffffffffffff");
  m.parent_id = 4;
  m.type = 2;
  EXPECT_TRUE(task.updateLocalDB(m));
  Json::Value b = h.env.fileRow(q);
  EXPECT_EQ(b["file_id"].asString(), "8");
  EXPECT_EQ(b["parent_id"].asString(), "4");
  EXPECT_EQ(b["hash_old"].asString(), "ffffffffffffffffffffffffffffffff");
  EXPECT_EQ(b["type"].asString(), "0");
  EXPECT_EQ(b["tag"].asString(), "");
  EXPECT_EQ(b["changed"].asString(), "0");
  EXPECT_EQ(b["hash_new"].asString(), "");
  EXPECT_EQ(b["size"].asString(), "77");
}

TEST(LocalDb, RenameMovesTheRowOfIdAndPathToTheNewItem) {
  HandlerEnv h;
  ASSERT_TRUE(h.ready());
  const std::string old = h.env.myFiles() + "/old";
  const std::string moved = h.env.groups() + "/g/new";
  h.env.addFile(row(old, 5, 0));
  SyncHandlerTask task;
  SyncAction r = action("rename", "localDB", old, 5);
  r.new_file_id = 9;
  r.new_file_path = moved;
  r.new_parent_id = 12;
  r.new_type = 2;
  r.new_hash = "33333333333333333333333333333333";
  r.size = 4096;
  EXPECT_TRUE(task.renameLocalDB(r));
  EXPECT_TRUE(h.env.fileRow(old).isNull());
  Json::Value n = h.env.fileRow(moved);
  EXPECT_EQ(n["file_id"].asString(), "9");
  EXPECT_EQ(n["parent_id"].asString(), "12");
  EXPECT_EQ(n["type"].asString(), "0");
  EXPECT_EQ(n["hash_old"].asString(), "33333333333333333333333333333333");
  EXPECT_EQ(n["size"].asString(), "4096");
  EXPECT_EQ(n["shared"].asString(), "2");
  EXPECT_EQ(n["tag"].asString(), "");
  EXPECT_EQ(n["changed"].asString(), "0");
  EXPECT_EQ(n["hash_new"].asString(), "");
}

TEST(LocalDb, DeleteByIdAndPathAndTheFallbackByPathAndArea) {
  HandlerEnv h;
  ASSERT_TRUE(h.ready());
  SyncHandlerTask task;
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {{"own file", h.env.myFiles() + "/a"},
               {"received share", h.env.shares() + "/bob/a"},
               {"outside the areas", h.env.root() + "/loose"},
               {"a top folder itself", h.env.groups()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.env.addFile(row(c.path, 5, 1));
    h.env.addFile(row(c.path + "-other", 5, 1));
    EXPECT_TRUE(task.deleteLocalDB(action("delete", "localDB", c.path, 5)));
    EXPECT_TRUE(h.env.fileRow(c.path).isNull());
    EXPECT_FALSE(h.env.fileRow(c.path + "-other").isNull());
  }
  // Another id leaves the row.
  h.env.addFile(row(h.env.myFiles() + "/kept", 5, 1));
  EXPECT_TRUE(task.deleteLocalDB(action("delete", "localDB", h.env.myFiles() + "/kept", 6)));
  EXPECT_FALSE(h.env.fileRow(h.env.myFiles() + "/kept").isNull());

  // When the store refuses the delete by id, the row goes by path and area;
  // outside the areas there is no second way.
  FailingIdDeleteStore failing(h.env.store);
  m_s_db_manager_i = &failing;
  EXPECT_TRUE(task.deleteLocalDB(action("delete", "localDB", h.env.myFiles() + "/kept", 6)));
  h.env.addFile(row(h.env.root() + "/loose", 5, 1));
  EXPECT_FALSE(task.deleteLocalDB(action("delete", "localDB", h.env.root() + "/loose", 5)));
  m_s_db_manager_i = h.env.store;
  EXPECT_TRUE(h.env.fileRow(h.env.myFiles() + "/kept").isNull());
  EXPECT_FALSE(h.env.fileRow(h.env.root() + "/loose").isNull());
}
