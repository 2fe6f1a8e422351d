// The sync folder as a boundary, on real files: a folder below it that is a
// link to outside, a file that is a link, and canary files outside whose
// bytes must survive every operation. Each case runs with openat2 and with
// the component walk that stands in for it on older kernels.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/beneath.h"
#include "platform/files.h"
#include "platform/private_files.h"
#include "support/test_env.h"

using namespace platform;
using orvatest::exists;
using orvatest::readFile;
using orvatest::writeFile;

namespace {

// root/a/kept.txt, root/ln -> outside, root/f -> outside/secret.txt, and the
// canary outside/secret.txt.
class Boundary : public ::testing::TestWithParam<bool> {
 protected:
  // The resolver is chosen from the test parameter before anything else, so both the layout and
  // the checks run under that resolver; the confinement is set up last, once both links exist.
  void SetUp() override {
    // True selects the component walk and false selects openat2, matching the suite names given at
    // instantiation.
    setBeneathWalkForTest(GetParam());
    root = dir / "sync";
    outside = dir / "outside";
    writeFile(root + "/a/kept.txt", "mine");
    writeFile(outside + "/secret.txt", "canary");
    // ln is a folder link to the whole outside tree, while f is a file link straight at the
    // canary.
    ASSERT_EQ(0, ::symlink(outside.c_str(), (root + "/ln").c_str()));
    ASSERT_EQ(0, ::symlink((outside + "/secret.txt").c_str(), (root + "/f").c_str()));
    confineBelow(root);
  }
  // Confinement and the walk choice are reset so the next test starts from openat2 with nothing
  // confined. After that, the canary must still hold its bytes and outside must still hold exactly
  // its one entry, so any file or folder created through a link fails the test here.
  void TearDown() override {
    clearConfinementsForTest();
    setBeneathWalkForTest(false);
    EXPECT_EQ("canary", readFile(outside + "/secret.txt"));
    std::vector<DirEntry> left;
    ASSERT_TRUE(listDirectory(outside, left));
    EXPECT_EQ(1u, left.size()) << "something was made outside the sync folder";
  }

  orvatest::TempDir dir;
  std::string root, outside;
};

// Each case opens root plus its path through Beneath: an expected error of 0 needs a descriptor,
// and any other value needs -1 with exactly that errno.
TEST_P(Boundary, OpeningRefusesEveryLinkOnTheWay) {
  const Beneath b(root);
  // Dot components and doubled slashes still open. Any link on the way gives ELOOP, even for
  // O_PATH and for O_CREAT of a name that does not exist yet. A path that leaves through ".." and
  // the bare root (root plus "") give EXDEV instead.
  struct Case {
    const char* path;
    int flags;
    int error;  // 0: opens
  } cases[] = {
      {"/a/kept.txt", O_RDONLY, 0},
      {"/a/new.txt", O_WRONLY | O_CREAT | O_EXCL, 0},
      {"/./a//kept.txt", O_RDONLY, 0},
      {"/ln/secret.txt", O_RDONLY, ELOOP},
      {"/ln/secret.txt", O_WRONLY | O_TRUNC, ELOOP},
      {"/ln/evil.txt", O_WRONLY | O_CREAT, ELOOP},
      {"/f", O_RDONLY, ELOOP},
      {"/f", O_WRONLY | O_TRUNC, ELOOP},
      {"/ln", O_RDONLY | O_DIRECTORY, ELOOP},
      {"/f", O_PATH, ELOOP},
      {"/a/../ln/secret.txt", O_RDONLY, EXDEV},
      {"", O_RDONLY, EXDEV},
  };
  for (const Case& c : cases) {
    // Cleared so that the errno compared below can only come from this open.
    errno = 0;
    const int fd = b.open(root + c.path, c.flags, 0600);
    if (c.error == 0) {
      EXPECT_GE(fd, 0) << c.path << " errno " << errno;
    } else {
      EXPECT_EQ(-1, fd) << c.path;
      EXPECT_EQ(c.error, errno) << c.path;
    }
    // Closed whenever it is valid, even in a case that expected a refusal, so that a wrong success
    // does not leak a descriptor across cases.
    if (fd >= 0) ::close(fd);
  }
  // The root itself may be a link: the user's choice.
  ASSERT_EQ(0, ::symlink(root.c_str(), (dir / "alias").c_str()));
  // The Beneath root and the path are both spelled through the alias: a link at the root itself is
  // accepted, while links below it are not.
  const int fd = Beneath(dir / "alias").open(dir / "alias/a/kept.txt", O_RDONLY);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
}

// The result is the first link component below the root, or "" when there is none. ln is found
// even when the rest of the path is missing, f is found as the last component, and a path outside
// the root gives "".
TEST_P(Boundary, TheFirstLinkOnTheWayIsNamed) {
  const Beneath b(root);
  EXPECT_EQ(root + "/ln", b.linkOnTheWay(root + "/ln/secret.txt"));
  EXPECT_EQ(root + "/ln", b.linkOnTheWay(root + "/ln/not/there"));
  EXPECT_EQ(root + "/f", b.linkOnTheWay(root + "/f"));
  EXPECT_EQ("", b.linkOnTheWay(root + "/a/kept.txt"));
  EXPECT_EQ("", b.linkOnTheWay(root + "/a/missing/x"));
  EXPECT_EQ("", b.linkOnTheWay(outside + "/secret.txt"));
  // The free function gives the same answer as the Beneath object for a path below the root
  // confined in SetUp.
  EXPECT_EQ(root + "/ln", symlinkOnTheWay(root + "/ln/x"));
}

// Every operation of the file layer on a path through the linked folder or
// the linked file fails, and changes nothing on either side.
TEST_P(Boundary, TheFileLayerNeverPassesALinkBelowTheSyncFolder) {
  // Under the confinement, ln and f report only kAttrReparsePoint, with no directory bit, unlike
  // the unconfined folder link in files_test.
  EXPECT_EQ(kAttrReparsePoint, fileAttributes(root + "/ln")) << "a linked folder is no folder here";
  EXPECT_EQ(kAttrReparsePoint, fileAttributes(root + "/f"));
  EXPECT_EQ(kInvalidAttributes, fileAttributes(root + "/ln/secret.txt"));
  EXPECT_EQ(-1, fileSize(root + "/f"));
  EXPECT_TRUE(isFileInUse(root + "/f")) << "a link cannot be read, so it counts as in use";
  EXPECT_TRUE(isFileInUse(root + "/ln/secret.txt"));
  EXPECT_FALSE(createEmptyFile(root + "/ln/evil.txt"));
  EXPECT_FALSE(createEmptyFile(root + "/f"));
  // makeDirectory returns 0 on success, so any other value is a refusal.
  EXPECT_NE(0, makeDirectory(root + "/ln/evil"));
  EXPECT_FALSE(removeFile(root + "/ln/secret.txt"));
  EXPECT_FALSE(moveToTrash(root + "/ln/secret.txt"));
  // Renames are refused in both directions: over a file behind ln, into ln, and out of ln.
  EXPECT_FALSE(renameReplace(root + "/a/kept.txt", root + "/ln/secret.txt"));
  EXPECT_FALSE(renameNoReplace(root + "/a/kept.txt", root + "/ln/moved.txt"));
  EXPECT_FALSE(renameNoReplace(root + "/ln/secret.txt", root + "/a/stolen.txt"));
  std::vector<DirEntry> entries;
  EXPECT_FALSE(listDirectory(root + "/ln", entries));
  EXPECT_EQ(nullptr, openStream(root + "/ln/secret.txt", "rb"));
  EXPECT_EQ(nullptr, openStream(root + "/f", "wb"));
  struct stat st;
  EXPECT_FALSE(entryStat(root + "/ln/secret.txt", st));
  // The refused renames left the source intact and created no destination.
  EXPECT_EQ("mine", readFile(root + "/a/kept.txt"));
  EXPECT_FALSE(exists(root + "/a/stolen.txt"));

  // Plain work below the folder goes on, and a link itself can go (its
  // target stays).
  EXPECT_TRUE(createEmptyFile(root + "/a/empty.txt"));
  // After the rename, root lists a, ln and f; the renamed file sits inside a, which gives three
  // entries.
  EXPECT_TRUE(renameNoReplace(root + "/a/empty.txt", root + "/a/renamed.txt"));
  ASSERT_TRUE(listDirectory(root, entries));
  EXPECT_EQ(3u, entries.size());
  // Only the link goes; TearDown then confirms that the canary it pointed at is still whole.
  EXPECT_TRUE(removeFile(root + "/f"));
  EXPECT_FALSE(exists(root + "/f"));
}

// Every Boundary test runs twice, once named Openat2 and once named ComponentWalk.
INSTANTIATE_TEST_SUITE_P(Resolution, Boundary, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ComponentWalk" : "Openat2";
                         });

// A planted name in a work-file folder: every kind is refused, the file it
// names is untouched, and only our own plain file is used again.
TEST(PrivateFiles, WorkFilesAreNewOrOurOwnPlainFiles) {
  orvatest::TempDir dir;
  writeFile(dir / "victim.txt", "victim");
  ASSERT_EQ(0, ::symlink((dir / "victim.txt").c_str(), (dir / "planted_link").c_str()));
  // The hard link is a regular file that is also victim.txt, so it is refused even though it is no
  // link in the symlink sense.
  ASSERT_EQ(0, ::link((dir / "victim.txt").c_str(), (dir / "planted_hardlink").c_str()));
  ASSERT_EQ(0, ::mkfifo((dir / "planted_fifo").c_str(), 0666));
  // Three planted kinds times three modes give nine opens, and each of them must yield null.
  for (const char* name : {"planted_link", "planted_hardlink", "planted_fifo"}) {
    for (const char* mode : {"wb", "rb+", "ab+"}) {
      EXPECT_EQ(nullptr, openPrivateStream(dir / name, mode)) << name << " " << mode;
    }
  }
  EXPECT_EQ("victim", readFile(dir / "victim.txt"));

  // A fresh work file is created with mode 0600, as checked below.
  FILE* f = openPrivateStream(dir / "work", "wb");
  ASSERT_NE(nullptr, f);
  std::fputs("first", f);
  std::fclose(f);
  struct stat st;
  ASSERT_EQ(0, ::stat((dir / "work").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  ::chmod((dir / "work").c_str(), 0644);
  f = openPrivateStream(dir / "work", "rb+");
  ASSERT_NE(nullptr, f) << "our own file is used again";
  std::fclose(f);
  EXPECT_EQ("first", readFile(dir / "work"));
  f = openPrivateStream(dir / "work", "wb");
  ASSERT_NE(nullptr, f);
  std::fclose(f);
  EXPECT_EQ("", readFile(dir / "work"));
  ASSERT_EQ(0, ::stat((dir / "work").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  // rb+ on a missing name gives null rather than creating the file.
  EXPECT_EQ(nullptr, openPrivateStream(dir / "absent", "rb+"));
}

TEST(PrivateFiles, APrivateFolderIsOurOwnAndClosedToOthers) {
  orvatest::TempDir dir;
  struct stat st;
  // Missing parents are created: new gets mode 0700 as well as new/deeper.
  ASSERT_TRUE(makePrivateFolder(dir / "new/deeper"));
  ASSERT_EQ(0, ::stat((dir / "new").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 07777);
  // An existing folder of our own is narrowed from 0755 to 0700.
  ASSERT_EQ(0, ::mkdir((dir / "open").c_str(), 0755));
  ::chmod((dir / "open").c_str(), 0755);
  EXPECT_TRUE(makePrivateFolder(dir / "open"));
  ASSERT_EQ(0, ::stat((dir / "open").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 07777);

  // A world-writable sticky folder is refused with EACCES, and a link to our own private folder is
  // refused with ELOOP. privateFolderProblem describes both, and neither folder is changed.
  ASSERT_EQ(0, ::mkdir((dir / "shared").c_str(), 0777));
  ::chmod((dir / "shared").c_str(), 01777);
  ASSERT_EQ(0, ::symlink((dir / "new").c_str(), (dir / "alias").c_str()));
  struct Case {
    std::string path;
    int error;
  } refused[] = {{dir / "shared", EACCES}, {dir / "alias", ELOOP}};
  for (const Case& c : refused) {
    EXPECT_NE("", privateFolderProblem(c.path)) << c.path;
    errno = 0;
    EXPECT_FALSE(makePrivateFolder(c.path)) << c.path;
    EXPECT_EQ(c.error, errno) << c.path;
  }
  ASSERT_EQ(0, ::stat((dir / "shared").c_str(), &st));
  EXPECT_EQ(01777u, st.st_mode & 07777) << "a refused folder is left as it is";
  // Only root can hand a folder to another owner, so the EPERM case for a folder owned by someone
  // else runs only as root.
  if (::geteuid() == 0) {
    ASSERT_EQ(0, ::mkdir((dir / "theirs").c_str(), 0700));
    ASSERT_EQ(0, ::chown((dir / "theirs").c_str(), 4321, 4321));
    EXPECT_FALSE(makePrivateFolder(dir / "theirs"));
    EXPECT_EQ(EPERM, errno);
  }
}

}  // namespace
