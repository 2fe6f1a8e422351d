// The platform file layer on real files in a temporary folder: attributes,
// the in-use test against locks held by another process, the trash, renames
// (also onto another file system) and directory listing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "support/test_env.h"
#include "tests/platform/lock_holder.h"

using namespace platform;
using orvatest::readFile;
using orvatest::LockHolder;
using orvatest::writeFile;

namespace {

// Probes by setting and then removing a user attribute on the path itself without following a
// link; false lets the test skip on file systems without user attributes.
bool xattrsSupported(const std::string& path) {
  if (lsetxattr(path.c_str(), "user.orva.probe", "1", 1, 0) != 0) return false;
  lremovexattr(path.c_str(), "user.orva.probe");
  return true;
}

// Sorted so that comparisons do not depend on the order of the listing.
std::vector<std::string> names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(PlatformFiles, AttributesOfFilesFoldersAndLinks) {
  orvatest::TempDir dir;
  writeFile(dir / "plain.txt", "x");
  writeFile(dir / ".hidden", "x");
  mkdir((dir / "sub").c_str(), 0755);
  ASSERT_EQ(0, symlink((dir / "sub").c_str(), (dir / "dirlink").c_str()));
  ASSERT_EQ(0, symlink((dir / "gone").c_str(), (dir / "dangling").c_str()));

  EXPECT_EQ(kAttrNormal, fileAttributes(dir / "plain.txt"));
  // A leading dot reads as hidden, and a trailing slash still names the folder.
  EXPECT_EQ(kAttrHidden, fileAttributes(dir / ".hidden"));
  EXPECT_EQ(kAttrDirectory, fileAttributes(dir / "sub"));
  EXPECT_EQ(kAttrDirectory, fileAttributes(dir / "sub/"));
  // A folder link reports both bits, while a dangling link reports only kAttrReparsePoint; a
  // missing path and an empty path are invalid.
  EXPECT_EQ(kAttrDirectory | kAttrReparsePoint, fileAttributes(dir / "dirlink"));
  EXPECT_EQ(kAttrReparsePoint, fileAttributes(dir / "dangling"));
  EXPECT_EQ(kInvalidAttributes, fileAttributes(dir / "missing"));
  EXPECT_EQ(kInvalidAttributes, fileAttributes(""));

  ASSERT_TRUE(setFileAttributes(dir / "plain.txt", kAttrReadOnly));
  EXPECT_EQ(kAttrReadOnly, fileAttributes(dir / "plain.txt"));
  // Setting 0 clears read-only, and the file reads as kAttrNormal again.
  ASSERT_TRUE(setFileAttributes(dir / "plain.txt", 0));
  EXPECT_EQ(kAttrNormal, fileAttributes(dir / "plain.txt"));
  EXPECT_FALSE(setFileAttributes(dir / "missing", kAttrReadOnly));
}

TEST(PlatformFiles, HiddenAndSystemBitsAreStoredInTheExtendedAttribute) {
  orvatest::TempDir dir;
  writeFile(dir / "f", "x");
  if (!xattrsSupported(dir / "f")) GTEST_SKIP() << "no user extended attributes on this file system";
  ASSERT_TRUE(setFileAttributes(dir / "f", kAttrHidden | kAttrSystem));
  EXPECT_EQ(kAttrHidden | kAttrSystem, fileAttributes(dir / "f"));
  char buf[16] = {0};
  // The bits are stored as text in kAttributesXattr.
  ASSERT_GT(getxattr((dir / "f").c_str(), kAttributesXattr, buf, sizeof(buf) - 1), 0);
  EXPECT_STREQ("6", buf);
  ASSERT_TRUE(setFileAttributes(dir / "f", 0));
  EXPECT_EQ(kAttrNormal, fileAttributes(dir / "f"));
  // Clearing all bits removes the attribute, so getxattr fails.
  EXPECT_LT(getxattr((dir / "f").c_str(), kAttributesXattr, buf, sizeof(buf)), 0);
}

TEST(PlatformFiles, InUseWhileAnotherProcessHoldsALock) {
  orvatest::TempDir dir;
  const std::string f = dir / "locked.dat";
  writeFile(f, "data");
  EXPECT_FALSE(isFileInUse(f));
  // Three lock kinds are each held by LockHolder and labelled by SCOPED_TRACE. Each counts as in
  // use while it is held and no longer once it is released.
  for (auto kind : {LockHolder::kOfdWrite, LockHolder::kPosixWrite, LockHolder::kFlockExclusive}) {
    SCOPED_TRACE(kind);
    LockHolder holder(f, kind);
    ASSERT_TRUE(holder.held());
    EXPECT_TRUE(isFileInUse(f));
    holder.release();
    EXPECT_FALSE(isFileInUse(f));
  }
  // An unreadable file counts as in use, as a missing one (callers test existence first).
  EXPECT_TRUE(isFileInUse(dir / "missing"));
  // Root reads regardless of mode, so the write-only case runs only for other users.
  if (geteuid() != 0) {
    chmod(f.c_str(), 0200);
    EXPECT_TRUE(isFileInUse(f));
    chmod(f.c_str(), 0600);
  }
  // The test hook forces the answer either way.
  setFileInUseForTest(f, true);
  EXPECT_TRUE(isFileInUse(f));
  setFileInUseForTest(f, false);
  EXPECT_FALSE(isFileInUse(f));
}

TEST(PlatformFiles, TrashKeepsTheFileAndItsOrigin) {
  orvatest::TempDir dir;
  orvatest::TempDir data("data");
  // The trash goes under a private XDG_DATA_HOME, so nothing lands in the user's own trash.
  orvatest::ScopedEnv env("XDG_DATA_HOME", data.path());
  mkdir((dir / "a b").c_str(), 0755);
  const std::string f = dir / "a b/报告 1.txt";
  writeFile(f, "first");
  ASSERT_TRUE(moveToTrash(f));
  EXPECT_FALSE(orvatest::exists(f));
  EXPECT_EQ("first", readFile(data / "Trash/files/报告 1.txt"));
  const std::string info = readFile(data / "Trash/info/报告 1.txt.trashinfo");
  // The info file starts with its header and the original path, with the space written as %20 and
  // each UTF-8 byte of the name percent-encoded. The DeletionDate must not be empty.
  EXPECT_EQ(0u, info.find("[Trash Info]\nPath=" + dir.path() +
                          "/a%20b/%E6%8A%A5%E5%91%8A%201.txt\nDeletionDate="));
  EXPECT_EQ(std::string::npos, info.find("DeletionDate=\n"));

  // The same name again gets a free name of its own.
  writeFile(f, "second");
  // A second file with the same name does not replace the first: it gets the .2 suffix, with a
  // matching info file.
  ASSERT_TRUE(moveToTrash(f));
  EXPECT_EQ("first", readFile(data / "Trash/files/报告 1.txt"));
  EXPECT_EQ("second", readFile(data / "Trash/files/报告 1.txt.2"));
  EXPECT_TRUE(orvatest::exists(data / "Trash/info/报告 1.txt.2.trashinfo"));

  // A folder and a link go as they are (the link's target stays).
  mkdir((dir / "folder").c_str(), 0755);
  writeFile(dir / "folder/x", "x");
  // A folder is moved whole with its contents, and a link is trashed as a link while its target
  // stays.
  ASSERT_TRUE(moveToTrash(dir / "folder"));
  EXPECT_EQ("x", readFile(data / "Trash/files/folder/x"));
  writeFile(dir / "target", "t");
  ASSERT_EQ(0, symlink((dir / "target").c_str(), (dir / "link").c_str()));
  ASSERT_TRUE(moveToTrash(dir / "link"));
  EXPECT_TRUE(isSymlink(data / "Trash/files/link"));
  EXPECT_EQ("t", readFile(dir / "target"));

  EXPECT_FALSE(moveToTrash(dir / "missing"));
}

TEST(PlatformFiles, AFileThatCannotBeTrashedStaysInPlace) {
  orvatest::TempDir dir;
  writeFile(dir / "blocker", "not a folder");
  // XDG_DATA_HOME names a plain file, so no trash folder can be made there; the move fails and the
  // file stays put.
  orvatest::ScopedEnv env("XDG_DATA_HOME", dir / "blocker");
  writeFile(dir / "keep.txt", "keep");
  EXPECT_FALSE(moveToTrash(dir / "keep.txt"));
  EXPECT_EQ("keep", readFile(dir / "keep.txt"));
}

TEST(PlatformFiles, ReplacingAndNonReplacingRenames) {
  orvatest::TempDir dir;
  writeFile(dir / "a", "A");
  writeFile(dir / "b", "B");
  errno = 0;
  // A non-replacing rename onto an existing name fails with EEXIST and leaves both files as they
  // were.
  EXPECT_FALSE(renameNoReplace(dir / "a", dir / "b"));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_EQ("A", readFile(dir / "a"));
  EXPECT_EQ("B", readFile(dir / "b"));

  ASSERT_TRUE(renameReplace(dir / "a", dir / "b"));
  EXPECT_FALSE(orvatest::exists(dir / "a"));
  EXPECT_EQ("A", readFile(dir / "b"));

  ASSERT_TRUE(renameNoReplace(dir / "b", dir / "c"));
  EXPECT_EQ("A", readFile(dir / "c"));
  EXPECT_FALSE(renameReplace(dir / "missing", dir / "d"));
}

TEST(PlatformFiles, MovesOntoAnotherFileSystem) {
  orvatest::TempDir dir;
  char pattern[] = "/dev/shm/orva-files-XXXXXX";
  // A temporary folder under /dev/shm gives a second file system; the test is skipped when there
  // is none or it shares a device with the temporary folder.
  if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const std::string other = pattern;
  struct stat a, b;
  stat(dir.path().c_str(), &a);
  stat(other.c_str(), &b);
  if (a.st_dev == b.st_dev) {
    orvatest::removeTree(other);
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  // 3 << 20 is 3145728 bytes, so the copy spans many reads and writes.
  const std::string big(3 << 20, 'z');
  writeFile(dir / "big", big);
  chmod((dir / "big").c_str(), 0640);
  writeFile(other + "/big", "old");
  // Replacing across file systems overwrites "old" with the full content and keeps the mode 0640.
  ASSERT_TRUE(renameReplace(dir / "big", other + "/big"));
  EXPECT_FALSE(orvatest::exists(dir / "big"));
  EXPECT_EQ(big, readFile(other + "/big"));
  struct stat st;
  stat((other + "/big").c_str(), &st);
  EXPECT_EQ(0640u, st.st_mode & 0777);

  writeFile(dir / "small", "new");
  // A non-replacing move onto an existing name fails with both files intact; onto a free name it
  // moves the file.
  EXPECT_FALSE(renameNoReplace(dir / "small", other + "/big"));
  EXPECT_EQ("new", readFile(dir / "small"));
  EXPECT_EQ(big, readFile(other + "/big"));
  ASSERT_TRUE(renameNoReplace(dir / "small", other + "/small"));
  EXPECT_EQ("new", readFile(other + "/small"));
  EXPECT_FALSE(orvatest::exists(dir / "small"));

  // Folders are not copied across file systems; the source stays whole.
  mkdir((dir / "folder").c_str(), 0755);
  writeFile(dir / "folder/x", "x");
  EXPECT_FALSE(renameReplace(dir / "folder", other + "/folder"));
  EXPECT_EQ("x", readFile(dir / "folder/x"));

  // No work files are left behind.
  std::vector<DirEntry> entries;
  ASSERT_TRUE(listDirectory(other, entries));
  // Only big and small are listed, so no temporary files were left behind.
  EXPECT_EQ((std::vector<std::string>{"big", "small"}), names(entries));
  orvatest::removeTree(other);
}

TEST(PlatformFiles, ListingShowsHiddenEntriesAndMarksLinks) {
  orvatest::TempDir dir;
  writeFile(dir / ".dot", "");
  writeFile(dir / "f", "");
  mkdir((dir / "d").c_str(), 0755);
  symlink((dir / "d").c_str(), (dir / "l").c_str());
  std::vector<DirEntry> entries;
  ASSERT_TRUE(listDirectory(dir.path(), entries));
  EXPECT_EQ((std::vector<std::string>{".dot", "d", "f", "l"}), names(entries));
  for (const auto& e : entries) {
    // Dot entries are listed. Only d is a directory, because the link l is marked isSymlink and
    // not isDirectory.
    EXPECT_EQ(e.name == "d", e.isDirectory) << e.name;
    EXPECT_EQ(e.name == "l", e.isSymlink) << e.name;
  }
  std::vector<DirEntry> none;
  // A failed listing leaves the vector empty.
  EXPECT_FALSE(listDirectory(dir / "missing", none));
  EXPECT_TRUE(none.empty());
}

TEST(PlatformFiles, RemovalNeverFollowsLinks) {
  orvatest::TempDir dir;
  mkdir((dir / "d").c_str(), 0755);
  writeFile(dir / "d/inside", "i");
  symlink((dir / "d").c_str(), (dir / "l").c_str());
  // removeFile refuses a folder but removes a link to it, and the folder's contents stay.
  EXPECT_FALSE(removeFile(dir / "d"));
  EXPECT_TRUE(removeFile(dir / "l"));
  EXPECT_EQ("i", readFile(dir / "d/inside"));
  EXPECT_FALSE(removeDirectory(dir / "d"));  // not empty
  EXPECT_EQ(0, makeDirectory(dir / "e"));
  // makeDirectory gives 0 on success and -1 when the folder already exists.
  EXPECT_EQ(-1, makeDirectory(dir / "e"));
  EXPECT_TRUE(removeDirectory(dir / "e"));
  writeFile(dir / "full", "content");
  // createEmptyFile on an existing file truncates it to size 0.
  ASSERT_TRUE(createEmptyFile(dir / "full"));
  EXPECT_EQ(0, fileSize(dir / "full"));
  EXPECT_EQ(-1, fileSize(dir / "missing"));
}
