// The trash of an item's own file system, checked as a desktop file manager
// reads it: on the home file system and on a second one (a tmpfs mounted in a
// temporary folder; the tests are skipped where mounting is not allowed).
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/files.h"
#include "support/test_env.h"

using namespace platform;
using orvatest::exists;
using orvatest::readFile;
using orvatest::writeFile;

namespace {

const std::string kUid = std::to_string(::geteuid());

// 0 once this program has a mount namespace of its own (so no mount outlives
// it), else the errno of the attempt.
int privateMounts() {
  static const int result = [] {
    if (::unshare(CLONE_NEWNS) != 0) return errno;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
    return 0;
  }();
  return result;
}

// A tmpfs (top folder root-owned, 0755) mounted on a fresh folder.
class SecondFileSystem {
 public:
  SecondFileSystem() : dir_("mnt") {
    int e = privateMounts();
    if (e == 0 && ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "mode=0755,size=16m") != 0) e = errno;
    if (e != 0) error_ = std::strerror(e);
    mounted_ = e == 0;
  }
  ~SecondFileSystem() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  orvatest::TempDir dir_;
  bool mounted_ = false;
  std::string error_;
};

#define REQUIRE_MOUNT(fs)                                                                              \
  if (!(fs).mounted())                                                                                 \
  GTEST_SKIP() << "no second file system: mounting a tmpfs failed (" << (fs).error()                   \
               << "); these tests need root or CAP_SYS_ADMIN"

std::string percentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// What a file manager takes from a .trashinfo: the original path (absolute,
// or relative to the trash's top folder `top`) and the deletion time.
struct TrashInfo {
  std::string original;
  time_t deleted = -1;
};

TrashInfo readInfo(const std::string& file, const std::string& top) {
  TrashInfo out;
  const std::string text = readFile(file);
  if (text.rfind("[Trash Info]\n", 0) != 0) return out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.rfind("Path=", 0) == 0) {
      const std::string p = percentDecode(line.substr(5));
      out.original = p[0] == '/' ? p : top + "/" + p;
    } else if (line.rfind("DeletionDate=", 0) == 0) {
      struct tm tmv = {};
      const char* end = ::strptime(line.c_str() + 13, "%Y-%m-%dT%H:%M:%S", &tmv);
      tmv.tm_isdst = -1;
      if (end && *end == '\0') out.deleted = std::mktime(&tmv);
    }
  }
  return out;
}

// Drops the capabilities that let root write past permission bits
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) from this process's effective set.
bool dropPermissionOverride() {
  __user_cap_header_struct head = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2] = {};
  if (::syscall(SYS_capget, &head, caps) != 0) return false;
  caps[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  return ::syscall(SYS_capset, &head, caps) == 0;
}

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<DirEntry> list;
  listDirectory(dir, list);
  std::vector<std::string> out;
  for (auto& e : list) out.push_back(e.name);
  return out;
}

}  // namespace

TEST(Trash, ItemsGoToTheTrashOfTheirOwnFileSystemAndRestore) {
  SecondFileSystem disk;
  REQUIRE_MOUNT(disk);
  orvatest::TempDir data("data");
  orvatest::ScopedEnv env("XDG_DATA_HOME", data.path());
  orvatest::TempDir sync("sync");
  ASSERT_EQ(0, ::mkdir((disk / "Orvanta").c_str(), 0755));
  const std::string homeTrash = data / "Trash";
  const std::string diskTrash = disk / (".Trash-" + kUid);

  const struct {
    const char* label;
    std::string folder;  // where the items live
    std::string trash;   // the trash they must reach
    std::string top;     // the trash's top folder for relative paths
    std::string other;   // a trash that must stay empty
  } places[] = {{"home file system", sync.path(), homeTrash, "", diskTrash},
                {"second file system", disk / "Orvanta", diskTrash, disk.path(), homeTrash}};
  const struct {
    std::string name;
    bool folder;
    std::string bytes;
    std::string trashName;
  } items[] = {{"plain.txt", false, "one", "plain.txt"},
               {"folder", true, "inner", "folder"},
               {"报告 final .txt", false, "cjk", "报告 final .txt"},
               {"plain.txt", false, "two", "plain.txt.2"}};

  for (auto& place : places) {
    SCOPED_TRACE(place.label);
    for (auto& item : items) {
      const std::string path = place.folder + "/" + item.name;
      if (item.folder) {
        ASSERT_EQ(0, ::mkdir(path.c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((path + "/sub").c_str(), 0755));
        writeFile(path + "/sub/inner.txt", item.bytes);
      } else {
        writeFile(path, item.bytes);
      }
      const time_t before = ::time(nullptr);
      ASSERT_TRUE(moveToTrash(path)) << item.name << ": " << std::strerror(errno);
      EXPECT_FALSE(exists(path)) << item.name;
      const std::string kept = place.trash + "/files/" + item.trashName;
      EXPECT_EQ(item.bytes, readFile(item.folder ? kept + "/sub/inner.txt" : kept)) << item.name;
      TrashInfo info = readInfo(place.trash + "/info/" + item.trashName + ".trashinfo", place.top);
      EXPECT_EQ(path, info.original) << item.name;
      EXPECT_GE(info.deleted, before - 1) << item.name;
      EXPECT_LE(info.deleted, ::time(nullptr) + 1) << item.name;
    }
    EXPECT_TRUE(entriesOf(place.other + "/files").empty()) << "nothing crosses file systems";

    // Restore as a file manager does: move each back to its Path, drop the info.
    for (auto& item : items) {
      const std::string infoFile = place.trash + "/info/" + item.trashName + ".trashinfo";
      const std::string back = readInfo(infoFile, place.top).original;
      if (exists(back)) orvatest::removeTree(back);  // the earlier namesake, checked already
      ASSERT_EQ(0, ::rename((place.trash + "/files/" + item.trashName).c_str(), back.c_str())) << item.name;
      ::unlink(infoFile.c_str());
      EXPECT_EQ(item.bytes, readFile(item.folder ? back + "/sub/inner.txt" : back)) << item.name;
    }
  }
}

TEST(Trash, TopFolderTrashIsTheStickyDotTrashOrOurOwn) {
  const struct {
    const char* label;
    mode_t dotTrash;        // 0: no $top/.Trash folder
    bool dotTrashIsLink;    // $top/.Trash links to a sticky folder instead
    bool uidFolderForeign;  // $top/.Trash/$uid exists and belongs to someone else
    std::string expected;   // the trash below $top
  } cases[] = {
      {"no .Trash", 0, false, false, ".Trash-" + kUid},
      {"sticky .Trash", 01777, false, false, ".Trash/" + kUid},
      {".Trash without the sticky bit", 0777, false, false, ".Trash-" + kUid},
      {".Trash as a link", 01777, true, false, ".Trash-" + kUid},
      {"sticky .Trash, $uid folder not ours", 01777, false, true, ".Trash-" + kUid},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    SecondFileSystem disk;
    REQUIRE_MOUNT(disk);
    if (c.dotTrash != 0) {
      const std::string real = c.dotTrashIsLink ? disk / "elsewhere" : disk / ".Trash";
      ASSERT_EQ(0, ::mkdir(real.c_str(), 0755));
      ASSERT_EQ(0, ::chmod(real.c_str(), c.dotTrash));
      if (c.dotTrashIsLink) {
        ASSERT_EQ(0, ::symlink(real.c_str(), (disk / ".Trash").c_str()));
      }
      if (c.uidFolderForeign) {
        const std::string mine = disk / (".Trash/" + kUid);
        ASSERT_EQ(0, ::mkdir(mine.c_str(), 0700));
        ASSERT_EQ(0, ::chown(mine.c_str(), 65534, 65534));
      }
    }
    ASSERT_EQ(0, ::mkdir((disk / "data").c_str(), 0755));
    writeFile(disk / "data/x.txt", "x");
    ASSERT_TRUE(moveToTrash(disk / "data/x.txt")) << std::strerror(errno);
    const std::string trash = disk / c.expected;
    EXPECT_EQ("x", readFile(trash + "/files/x.txt"));
    EXPECT_NE(std::string::npos, readFile(trash + "/info/x.txt.trashinfo").find("\nPath=data/x.txt\n"));
    struct stat st;
    ASSERT_EQ(0, ::lstat(trash.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    // A refused shared trash is left as it was.
    if (c.dotTrashIsLink) {
      EXPECT_TRUE(entriesOf(disk / "elsewhere").empty());
    } else if (c.uidFolderForeign) {
      EXPECT_TRUE(entriesOf(disk / (".Trash/" + kUid)).empty());
    } else if (c.dotTrash == 0777) {
      EXPECT_TRUE(entriesOf(disk / ".Trash").empty());
    }
  }
}

TEST(Trash, NoTrashOnTheMountKeepsTheItemInPlace) {
  SecondFileSystem disk;
  REQUIRE_MOUNT(disk);
  orvatest::TempDir data("data");
  orvatest::ScopedEnv env("XDG_DATA_HOME", data.path());
  // The top folder may not be written (0555); the item's own folder may. The
  // home trash would take the item, but only by copying it across.
  const std::string sub = disk / "sub";
  ASSERT_EQ(0, ::mkdir(sub.c_str(), 0755));
  writeFile(sub + "/f.txt", "keep me");
  ASSERT_EQ(0, ::mkdir((sub + "/dir").c_str(), 0755));
  writeFile(sub + "/dir/g.txt", "and me");
  ASSERT_EQ(0, ::chmod(disk.path().c_str(), 0555));

  for (const char* name : {"f.txt", "dir"}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Without the power to override permissions, root meets the mode bits
      // as their owner does.
      if (!dropPermissionOverride()) ::_exit(3);
      const bool ok = moveToTrash(sub + "/" + name);
      ::_exit(ok ? 2 : errno == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << name << ": 2 = trashed, 1 = another error, 3 = capabilities unchanged";
  }
  EXPECT_EQ("keep me", readFile(sub + "/f.txt"));
  EXPECT_EQ("and me", readFile(sub + "/dir/g.txt"));
  EXPECT_EQ(std::vector<std::string>{"sub"}, entriesOf(disk.path()));
  EXPECT_TRUE(entriesOf(data / "Trash/files").empty());
  EXPECT_TRUE(entriesOf(data / "Trash/info").empty());
}
