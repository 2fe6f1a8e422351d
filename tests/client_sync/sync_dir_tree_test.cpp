// The remote folder tree: the three roots filled from the test server, saved
// choices applied, the check cascade, the selection text, and the listing
// rules on small replies.
#include <gtest/gtest.h>

#include "client/qt_support.h"
#include <json/json.h>

#include <QHeaderView>
#include <QPushButton>
#include <QImage>
#include <QTest>
#include <QTreeWidget>
#include <list>

#include "client/orva_util.h"
#include "client/sync_dir_thread.h"
#include "client/sync_dir_widget.h"
#include "include/file_info.h"
#include "sync_fixture.h"

using synctest::child;
using synctest::recordPath;

namespace {

using synctest::rec;

// "name" with its check state (0, 1, 2) and its children in braces.
std::string dump(QTreeWidgetItem* item) {
  std::string out;
  for (int i = 0; i < item->childCount(); ++i) {
    QTreeWidgetItem* c = item->child(i);
    if (i) out += ",";
    out += c->text(0).toStdString();
    const int state = c->checkState(0);
    if (state != Qt::Checked) out += "(" + std::to_string(state == Qt::Unchecked ? 0 : 1) + ")";
    if (c->childCount()) out += "{" + dump(c) + "}";
  }
  return out;
}

bool sameIcon(QTreeWidgetItem* item, const char* resource) {
  const QImage want = QIcon(resource).pixmap(16).toImage();
  return item && !want.isNull() && item->icon(0).pixmap(16).toImage() == want;
}

// Shows the widget (every showing loads) or reloads it, and waits for the end.
void load(SyncDirWidget& w, bool show = true) {
  if (show)
    w.show();
  else
    w.loadInfo();
  ASSERT_TRUE(synctest::waitUntil([&] { return !w.loader()->isRunning(); }));
  QCoreApplication::processEvents();  // the loader's queued plans and outcome
}

QString header(SyncDirWidget& w) { return w.tree()->headerItem()->text(0); }

TEST(SyncDirTree, LoadFillsTheThreeRoots) {
  synctest::clearSelectionRows();
  SyncDirWidget w;
  EXPECT_EQ(header(w), "Sync dir tree.");
  load(w);
  EXPECT_TRUE(w.isLoaded());
  EXPECT_EQ(header(w), "Load sync dir success.");
  EXPECT_FALSE(w.tree()->header()->sectionsClickable());

  // With no saved choice everything is checked.
  EXPECT_EQ(dump(w.ownRoot()), "docs{old,reports{q1}},photos{new}");
  EXPECT_EQ(recordPath(child(child(child(w.ownRoot(), "docs"), "reports"), "q1")), "/我的文件/docs/reports/q1");

  // One owner node a sharer, also for one who shares only a file; equal
  // paths of two owners are two folders.
  QTreeWidgetItem* share = w.shareRoot();
  ASSERT_EQ(share->childCount(), 3) << dump(share);
  EXPECT_EQ(dump(child(share, "bob")), "proj{sub}");
  EXPECT_EQ(dump(child(share, "carol")), "proj");
  EXPECT_EQ(child(share, "dave")->childCount(), 0);
  EXPECT_EQ(recordPath(child(child(child(share, "bob"), "proj"), "sub")), "/我接收的共享/bob/proj/sub");
  EXPECT_EQ(recordPath(child(share, "carol")), "/我接收的共享/carol");
  EXPECT_TRUE(sameIcon(child(share, "bob"), ":/Orva/Resources/image/share.png"));

  QTreeWidgetItem* dev = child(w.groupRoot(), "dev");
  ASSERT_NE(dev, nullptr) << dump(w.groupRoot());
  EXPECT_EQ(dump(dev), "design{ui}");
  EXPECT_TRUE(sameIcon(dev, ":/Orva/Resources/image/group.png"));
  EXPECT_EQ(recordPath(child(child(dev, "design"), "ui")), "/组文件/dev/design/ui");

  // Every folder's record keeps the server's id for the selection rows.
  QString selection;
  w.getSelection(selection);
  Json::Value v;
  ASSERT_TRUE(Json::Reader().parse(selection.toStdString(), v)) << selection.toStdString();
  bool sawDocs = false;
  for (const Json::Value& e : v["data"])
    if (e["path"].asString() == "/我的文件/docs") {
      sawDocs = true;
      EXPECT_EQ(e["id"].asString(), std::to_string(synctest::server().find(synctest::accounts().ann, "/docs")->id));
      EXPECT_EQ(e["option"].asInt(), 1);
    }
  EXPECT_TRUE(sawDocs);
}

TEST(SyncDirTree, SavedChoicesComeBack) {
  synctest::clearSelectionRows();
  OrvaUtil::saveSyncOptions({rec(11, "/我的文件/docs", 0), rec(12, "/我的文件/docs/reports", 1)});
  SyncDirWidget w;
  load(w);
  // docs unchecked; old follows it; reports has its own row; q1 and the new
  // folder below photos follow their parents.
  EXPECT_EQ(dump(w.ownRoot()), "docs(0){old(0),reports{q1}},photos{new}");
  // The next click recomputes docs.
  QTreeWidgetItem* docs = child(w.ownRoot(), "docs");
  child(docs, "old")->setCheckState(0, Qt::Checked);
  EXPECT_EQ(docs->checkState(0), Qt::Checked);
  EXPECT_TRUE(w.isChanged());
  synctest::clearSelectionRows();
}

TEST(SyncDirTree, AFailedListingEndsInFailureAndAHeaderClickReloads) {
  synctest::clearSelectionRows();
  SyncDirWidget w;
  w.resize(360, 210);
  load(w);
  ASSERT_TRUE(w.isLoaded());
  synctest::server().armFault({testserver::FaultKind::Status, "/share/receive", 500, 1, "sharetype", "group"});
  load(w, false);
  EXPECT_FALSE(w.isLoaded());
  EXPECT_EQ(header(w), "Load sync dir failure., Click me for reload.");
  EXPECT_TRUE(w.tree()->header()->sectionsClickable());
  EXPECT_EQ(dump(w.ownRoot()), "docs{old,reports{q1}},photos{new}");
  EXPECT_EQ(w.shareRoot()->childCount(), 3);
  // The failed root keeps what the last load gave it.
  EXPECT_EQ(dump(w.groupRoot()), "dev{design{ui}}");

  QHeaderView* h = w.tree()->header();
  QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, h->height() / 2));
  ASSERT_TRUE(synctest::waitUntil([&] { return w.isLoaded() && !w.loader()->isRunning(); }));
  EXPECT_EQ(header(w), "Load sync dir success.");
}

TEST(SyncDirTree, AFreshTreeSelectsItsThreeRoots) {
  SyncDirWidget w;
  QString selection;
  w.getSelection(selection);
  EXPECT_EQ(selection.toStdString(),
            "{\"data\":[{\"id\":\"0\",\"path\":\"/我的文件\",\"option\":1},"
            "{\"id\":\"0\",\"path\":\"/我接收的共享\",\"option\":1},"
            "{\"id\":\"0\",\"path\":\"/组文件\",\"option\":1}]}");
  EXPECT_FALSE(w.isChanged());
  EXPECT_FALSE(w.isLoaded());
}

TEST(SyncDirTree, ClicksCascadeDownAndUp) {
  // own{A{A1,A2},B,C}, all checked; each click toggles as a user's click does
  // (a partly checked box becomes checked). The expectation is own's state,
  // then the tree.
  struct Case {
    std::vector<const char*> clicks;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"A1"}, "1|A(1){A1(0),A2},B,C"},
      {{"A1", "A2"}, "1|A(0){A1(0),A2(0)},B,C"},
      {{"A"}, "1|A(0){A1(0),A2(0)},B,C"},
      {{"A", "B", "C"}, "0|A(0){A1(0),A2(0)},B(0),C(0)"},
      {{"A1", "own"}, "2|A{A1,A2},B,C"},
      // Siblings checked or partly checked: the parent becomes checked and
      // the partly checked sibling's subtree follows.
      {{"A1", "B", "B"}, "2|A{A1,A2},B,C"},
      // A partly checked sibling does not count as different.
      {{"A1", "B", "C"}, "0|A(0){A1(0),A2(0)},B(0),C(0)"},
  };
  for (const Case& c : cases) {
    SyncDirWidget w;
    QTreeWidgetItem* own = w.ownRoot();
    w.tree()->blockSignals(true);
    std::map<std::string, QTreeWidgetItem*> items{{"own", own}};
    auto add = [&](QTreeWidgetItem* parent, const char* name) {
      auto* item = new QTreeWidgetItem(parent, QStringList(name));
      item->setCheckState(0, Qt::Checked);
      items[name] = item;
      return item;
    };
    QTreeWidgetItem* a = add(own, "A");
    add(a, "A1");
    add(a, "A2");
    add(own, "B");
    add(own, "C");
    w.tree()->blockSignals(false);
    std::string clicks;
    for (const char* name : c.clicks) {
      QTreeWidgetItem* item = items[name];
      item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
      clicks += std::string(name) + " ";
    }
    EXPECT_EQ(std::to_string(static_cast<int>(own->checkState(0))) + "|" + dump(own), c.expected) << clicks;
    EXPECT_TRUE(w.isChanged());
  }
}

TEST(SyncDirTree, SelectAllAndNoneCoverEveryRoot) {
  SyncDirWidget w;
  w.tree()->blockSignals(true);
  new QTreeWidgetItem(w.groupRoot(), QStringList("g"));
  w.groupRoot()->child(0)->setCheckState(0, Qt::Checked);
  w.tree()->blockSignals(false);
  QTest::mouseClick(w.findChildren<QPushButton*>()[1], Qt::LeftButton);
  for (QTreeWidgetItem* r : {w.ownRoot(), w.shareRoot(), w.groupRoot(), w.groupRoot()->child(0)})
    EXPECT_EQ(r->checkState(0), Qt::Unchecked);
  QTest::mouseClick(w.findChildren<QPushButton*>()[0], Qt::LeftButton);
  for (QTreeWidgetItem* r : {w.ownRoot(), w.shareRoot(), w.groupRoot(), w.groupRoot()->child(0)})
    EXPECT_EQ(r->checkState(0), Qt::Checked);
}

// Listings handed to buildTree directly, on the tree's own thread.
TEST(SyncDirTree, ListingRules) {
  struct Case {
    const char* what;
    const char* reply;
    bool result;
    std::string tree;
    std::string deepPath;  // record path of the first child's first child, when any
  };
  const std::vector<Case> cases = {
      {"a child listed before its parent",
       R"({"result":"success","files":[{"id":"2","type":"0","name":"b","path":"/a/b"},
                                       {"id":"1","type":"0","name":"a","path":"/a"}]})",
       true, "a{b}", "/我的文件/a/b"},
      {"an orphan and unsafe names are dropped",
       R"({"result":"success","files":[{"type":"0","name":"y","path":"/x/y"},
                                       {"type":"0","name":"..","path":"/.."},
                                       {"type":"0","name":"ok","path":"/ok"},
                                       {"type":"0","name":"a/b","path":"/ok/a/b"},
                                       {"type":"0","name":"..","path":"/ok/.."},
                                       {"type":"1","name":"f.txt","path":"/f.txt"}]})",
       true, "ok", ""},
      {"owners' paths do not run together",
       R"({"result":"success","files":[
           {"type":"0","name":"a","path":"/a","owner_name":"bc","owner_type":"1","privilege":[]},
           {"type":"0","name":"ab","path":"/ab","owner_name":"c","owner_type":"1","privilege":[]},
           {"type":"0","name":"k","path":"/a/k","owner_name":"bc","owner_type":"1","privilege":[]},
           {"type":"0","name":"z","path":"/z","owner_name":"..","owner_type":"1","privilege":[]}]})",
       true, "bc{a{k}},c{ab}", "/我的文件/bc/a"},
      {"an empty listing", R"({"result":"success","files":[]})", true, "", ""},
      {"a refused listing", R"({"result":"failure","errno":604,"msg":"x"})", false, "", ""},
      {"no result", R"({"files":[]})", false, "", ""},
      {"files not an array", R"({"result":"success","files":{}})", false, "", ""},
      {"not JSON", "<html>", false, "", ""},
  };
  for (const Case& c : cases) {
    QTreeWidget tree;
    auto* root = new QTreeWidgetItem(&tree, QStringList("我的文件"));
    root->setData(0, Qt::UserRole, QString("{\"id\":\"0\",\"path\":\"/我的文件\"}"));
    root->setCheckState(0, Qt::Checked);
    new QTreeWidgetItem(root, QStringList("old"));
    SyncDirThread loader;
    EXPECT_EQ(loader.buildTree(root, c.reply), c.result) << c.what;
    EXPECT_EQ(dump(root), c.tree) << c.what;
    if (!c.deepPath.empty()) EXPECT_EQ(recordPath(root->child(0)->child(0)), c.deepPath) << c.what;
  }
  // The first entry's owner type gives every owner node of a listing its icon.
  QTreeWidget tree;
  auto* root = new QTreeWidgetItem(&tree, QStringList("组文件"));
  root->setData(0, Qt::UserRole, QString("{\"id\":\"0\",\"path\":\"/组文件\"}"));
  SyncDirThread loader;
  ASSERT_TRUE(loader.buildTree(root, R"({"result":"success","files":[
      {"type":"0","name":"a","path":"/a","owner_name":"g1","owner_type":"1","privilege":[]},
      {"type":"0","name":"b","path":"/b","owner_name":"g2","owner_type":"0","privilege":[]}]})"));
  EXPECT_TRUE(sameIcon(child(root, "g1"), ":/Orva/Resources/image/group.png"));
  EXPECT_TRUE(sameIcon(child(root, "g2"), ":/Orva/Resources/image/group.png"));
}

}  // namespace
