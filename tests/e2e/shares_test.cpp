// End to end, shares and group folders: bob's folders shared with ann (one
// she may edit, one she may only read, one bob ends) and a group she belongs
// to. Each round ends with the oracle for every area: 我的文件, each received
// share and the group's folder equal their server trees, but for what the
// round says differs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e_harness.h"
#include "support/test_env.h"

namespace e2e {
namespace {

TEST(EndToEnd, Round4SharesAndGroupFolder) {
  Harness h;
  ASSERT_TRUE(h.ready());
  const int64_t bob = h.server.addUser("corp", "bob", "pw");
  h.server.putFile(bob, "/work/edit/plan.txt", "plan v1");
  h.server.putFile(bob, "/work/edit/sub/notes.txt", "notes");
  h.server.putFile(bob, "/read/spec.txt", "spec v1");
  h.server.putFile(bob, "/ending/old.txt", "old");
  h.server.putFile(bob, "/unshared/kept.txt", "kept");
  h.server.putFile(bob, "/private/not shared.txt", "bob's own");
  const std::string edit = h.shareWithAnn(bob, "bob", "/work/edit", 2);
  const std::string read = h.shareWithAnn(bob, "bob", "/read", 1);
  const std::string ending = h.shareWithAnn(bob, "bob", "/ending", 2);
  const std::string unshared = h.shareWithAnn(bob, "bob", "/unshared", 2);
  const int64_t team = h.addGroupWithAnn("team");
  h.server.putFile(team, "/docs/g.txt", "group v1");
  h.server.putFile(h.ann, "/mine.txt", "ann's own");
  const std::string group = h.groupDir("team");

  // Everything arrives where the client shows it.
  ASSERT_TRUE(h.startHost());
  ASSERT_TRUE(h.syncRound(240));
  EXPECT_EQ(h.compareMine(), "");
  EXPECT_EQ(h.compareShares(), "");
  EXPECT_EQ(orvatest::readFile(edit + "/plan.txt"), "plan v1");
  EXPECT_EQ(orvatest::readFile(group + "/docs/g.txt"), "group v1");
  EXPECT_FALSE(orvatest::exists(h.root + "/我接收的共享/bob/private"));

  // The owners change their trees; bob ends one share as the web page does
  // ("/share/delete": the folder stays his) and another by deleting its
  // folder (the folder goes, and with it the share).
  h.server.putFile(bob, "/work/edit/plan.txt", "plan v2 by bob");
  h.server.putFile(bob, "/work/edit/sub/new.txt", "new by bob");
  h.server.putFile(bob, "/read/spec.txt", "spec v2 by bob");
  h.server.putFile(team, "/docs/g.txt", "group v2");
  h.server.putFile(team, "/docs/more/g2.txt", "group new");
  ASSERT_TRUE(h.server.remove(bob, "/ending"));
  ASSERT_TRUE(h.endShareAsOwner(bob, "bob", "pw", "/unshared"));
  ASSERT_TRUE(h.syncRound(240));
  EXPECT_EQ(h.compareShares(), "");
  EXPECT_EQ(orvatest::readFile(edit + "/plan.txt"), "plan v2 by bob");
  EXPECT_EQ(orvatest::readFile(read + "/spec.txt"), "spec v2 by bob");
  // The ended shares are gone locally, their files only in the trash; bob's
  // folder whose share ended is untouched on the server.
  EXPECT_FALSE(orvatest::exists(ending));
  EXPECT_FALSE(orvatest::exists(unshared));
  EXPECT_EQ(h.trashedContent(ending + "/old.txt").value_or("<not in the trash>"), "old");
  EXPECT_EQ(h.trashedContent(unshared + "/kept.txt").value_or("<not in the trash>"), "kept");
  EXPECT_EQ(h.server.readFile(bob, "/unshared/kept.txt").value_or("<gone>"), "kept");

  // ann edits right after the round that wrote the files: the share she may
  // edit and the group folder take her changes through the timed passes, no
  // sync-now needed; the read-only share keeps bob's version on the server
  // and her edit and her new file here, tells her once and sends nothing.
  const size_t noticesBefore = h.noticeLines().size();
  orvatest::writeFile(edit + "/plan.txt", "plan v3 by ann");
  orvatest::writeFile(edit + "/sub/from ann.txt", "new by ann");
  orvatest::writeFile(read + "/spec.txt", "spec edited by ann");
  orvatest::writeFile(read + "/ann's note.txt", "ann's own note");
  orvatest::writeFile(group + "/docs/g.txt", "group v3 by ann");
  orvatest::writeFile(group + "/docs/local.txt", "new in the group");
  EXPECT_TRUE(h.waitUntil(
      [&] {
        return h.server.readFile(bob, "/work/edit/plan.txt").value_or("") == "plan v3 by ann" &&
               h.server.readFile(bob, "/work/edit/sub/from ann.txt").value_or("") == "new by ann" &&
               h.server.readFile(team, "/docs/g.txt").value_or("") == "group v3 by ann" &&
               h.server.readFile(team, "/docs/local.txt").value_or("") == "new in the group";
      },
      75))
      << "the timed passes did not carry the edits";
  ASSERT_TRUE(h.syncRound(240));
  ASSERT_TRUE(h.syncRound(240));
  EXPECT_EQ(h.server.readFile(bob, "/read/spec.txt").value_or(""), "spec v2 by bob");
  EXPECT_EQ(orvatest::readFile(read + "/spec.txt"), "spec edited by ann");
  EXPECT_EQ(orvatest::readFile(read + "/ann's note.txt"), "ann's own note");
  EXPECT_EQ(h.compareShares(), read + ": differs: /spec.txt\n" + read + ": only local: /ann's note.txt\n");
  EXPECT_EQ(h.compareMine(), "");
  size_t told = 0;
  const std::vector<std::string> lines = h.noticeLines();
  for (size_t i = noticesBefore; i < lines.size(); ++i) {
    if (lines[i].find("\"msg_id\":\"35\"") != std::string::npos && lines[i].find("spec.txt") != std::string::npos) ++told;
  }
  EXPECT_EQ(told, 1u) << "the read-only edit is told once";
  size_t sent = 0;
  for (const testserver::LoggedRequest& r : h.server.requests("/files/start")) {
    const auto file = r.fields.find("file");
    if (file != r.fields.end() && file->second.find("spec.txt") != std::string::npos) ++sent;
  }
  EXPECT_EQ(sent, 0u) << "an upload was tried in the read-only share";
}

}  // namespace
}  // namespace e2e
