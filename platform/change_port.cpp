// The change port over inotify (see change_port.h).
#include "platform/change_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/beneath.h"
#include "platform/files.h"

namespace platform {

namespace {

// Covers creation, deletion, finished writes, both halves of a rename and the watched folder being
// moved. IN_ONLYDIR accepts only folders, and IN_EXCL_UNLINK drops events for children that are
// already unlinked. addWatches removes IN_DONT_FOLLOW, because the path it watches is a /proc link
// that must be followed.
const uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF |
                            IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// Large enough for a burst: the kernel hands out as many events as fit.
const size_t kReadBuffer = 256 * 1024;

// join("", "a") gives "a", and join("a", "b") gives "a/b".
std::string join(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

// True when rel is folder itself or lies below it: "a/b" is under "a", but "ab" is not.
bool isUnder(const std::string& rel, const std::string& folder) {
  return rel == folder || (rel.size() > folder.size() && rel.compare(0, folder.size(), folder) == 0 &&
                           rel[folder.size()] == '/');
}

}  // namespace

ChangePort::ChangePort() = default;

ChangePort::~ChangePort() { close(); }

// Calls close first, so opening again always starts from an empty state. If any of the three
// descriptors fails, all of them are closed.
bool ChangePort::open() {
  close();
  inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (inotifyFd_ < 0 || wakeFd_ < 0 || epollFd_ < 0) {
    close();
    return false;
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = inotifyFd_;
  bool ok = ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, inotifyFd_, &ev) == 0;
  ev.data.fd = wakeFd_;
  ok = ok && ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev) == 0;
  if (!ok) {
    close();
    return false;
  }
  // Test limits: ORVA_TEST_INOTIFY_MAX_WATCHES caps the number of watches (unset or empty gives
  // -1, meaning no cap), and events at any path below ORVA_TEST_INOTIFY_LOSE_UNDER turn into
  // overflow completions.
  const char* maxWatches = std::getenv("ORVA_TEST_INOTIFY_MAX_WATCHES");
  const char* loseUnder = std::getenv("ORVA_TEST_INOTIFY_LOSE_UNDER");
  std::lock_guard<std::mutex> guard(lock_);
  maxWatchesForTest_ = maxWatches && *maxWatches ? std::atoi(maxWatches) : -1;
  loseUnderForTest_ = loseUnder ? loseUnder : "";
  while (loseUnderForTest_.size() > 1 && loseUnderForTest_.back() == '/') loseUnderForTest_.pop_back();
  return true;
}

void ChangePort::close() {
  for (int* fd : {&epollFd_, &wakeFd_, &inotifyFd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  std::lock_guard<std::mutex> guard(lock_);
  // Clearing trees_ makes tree numbers start again from 0 after the next open.
  trees_.clear();
  watches_.clear();
  ready_.clear();
  limitReported_ = false;
}

bool ChangePort::watchLimitReached() {
  std::lock_guard<std::mutex> guard(lock_);
  return limitReported_;
}

void ChangePort::setDiagnostics(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> guard(lock_);
  diagnostics_ = std::move(sink);
}

// This is called from addWatches and handle while lock_ is held, so the sink must not call
// ChangePort methods that take lock_.
void ChangePort::diagnose(const std::string& text) {
  if (diagnostics_) diagnostics_(text);
}

// The caller must hold lock_. For example, root "/" with rel "a" gives "/a", and root "/w" with
// rel "a" gives "/w/a".
std::string ChangePort::fullPath(int tree, const std::string& rel) const {
  const std::string& root = trees_[static_cast<size_t>(tree)].root;
  if (rel.empty()) return root;
  return root == "/" ? root + rel : root + "/" + rel;
}

int ChangePort::addTree(const std::string& folder) {
  if (inotifyFd_ < 0) return -1;
  struct stat st;
  // lstat refuses a link or a non-folder as a tree root.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::lock_guard<std::mutex> guard(lock_);
  // The tree number is its index in trees_. The first scan runs with report false, so entries that
  // already exist emit nothing.
  const int tree = static_cast<int>(trees_.size());
  trees_.push_back(Tree{root});
  const size_t before = watches_.size();
  addWatches(tree, "", false);
  // When not even the root got a watch, the root is cleared, but the slot stays so later tree
  // numbers do not shift.
  if (watches_.size() == before) {
    trees_.back().root.clear();  // never watched; the number stays unused
    return -1;
  }
  return tree;
}

void ChangePort::addWatches(int tree, const std::string& rel, bool report) {
  const std::string path = fullPath(tree, rel);
  // The folder is reached without passing a link (below a sync folder named
  // with confineBelow, none on its way either), and the watch is put on what
  // was opened.
  const int dir = openFile(path, O_PATH | O_DIRECTORY | O_NOFOLLOW);
  if (dir < 0) return;
  int wd = -1;
  // The test cap imitates the kernel's watch limit by failing with ENOSPC.
  if (maxWatchesForTest_ >= 0 && watches_.size() >= static_cast<size_t>(maxWatchesForTest_)) {
    errno = ENOSPC;
  } else {
    // Watching through /proc/self/fd puts the watch on exactly the folder that was opened, so a
    // link swapped in after the open is not watched in its place.
    const std::string opened = "/proc/self/fd/" + std::to_string(dir);
    wd = ::inotify_add_watch(inotifyFd_, opened.c_str(), kWatchMask & ~static_cast<uint32_t>(IN_DONT_FOLLOW));
  }
  const int addError = errno;
  ::close(dir);
  errno = addError;
  if (wd < 0) {
    // Only the first ENOSPC is diagnosed until close resets the flag. When report is set, an
    // unwatched completion also tells the consumer that changes are being missed.
    if (errno == ENOSPC) {
      if (!limitReported_) {
        limitReported_ = true;
        diagnose("no inotify watch left for " + path +
                 ": changes below it are not seen until a full scan; raise fs.inotify.max_user_watches (sysctl)");
      }
      if (report) emitFlag(&ChangeCompletion::unwatched);
    }
    return;
  }
  // The watch is registered before the folder is listed, so entries created during the listing
  // still raise events, though they may then be reported twice as added.
  watches_[wd] = Watch{tree, rel};
  std::vector<DirEntry> entries;
  if (!listDirectory(path, entries)) return;
  for (const DirEntry& e : entries) {
    const std::string child = join(rel, e.name);
    // With report set, every entry found below a folder that has just appeared is emitted as
    // added, depth first.
    if (report) emit(tree, CHANGE_ADDED, child);
    if (e.isDirectory) addWatches(tree, child, report);
  }
}

void ChangePort::appeared(int tree, const std::string& rel) { addWatches(tree, rel, true); }

// Removes the watches on rel and on every folder below it in the same tree.
void ChangePort::dropWatches(int tree, const std::string& rel) {
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (it->second.tree == tree && isUnder(it->second.rel, rel)) {
      ::inotify_rm_watch(inotifyFd_, it->first);
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
}

// For example, renaming from "a" to "b" turns the watch on "a/c" into "b/c".
void ChangePort::renameWatches(int tree, const std::string& from, const std::string& to) {
  for (auto& w : watches_) {
    if (w.second.tree == tree && isUnder(w.second.rel, from)) w.second.rel = to + w.second.rel.substr(from.size());
  }
}

void ChangePort::emitFlag(bool ChangeCompletion::*flag) {
  // An empty completion that carries the same flag is not repeated back to back, so a burst of
  // overflows yields one.
  if (!ready_.empty() && ready_.back().*flag && ready_.back().records.empty()) return;
  ready_.emplace_back();
  ready_.back().*flag = true;
}

void ChangePort::emit(int tree, uint32_t action, const std::string& name) {
  if (!loseUnderForTest_.empty()) {
    const std::string path = fullPath(tree, name);
    if (path.compare(0, loseUnderForTest_.size() + 1, loseUnderForTest_ + "/") == 0) {
      emitFlag(&ChangeCompletion::overflow);
      return;
    }
  }
  // A record joins the last completion only when that completion is for the same tree and carries
  // no flag; otherwise a new completion starts.
  if (ready_.empty() || ready_.back().tree != tree || ready_.back().wake || ready_.back().overflow ||
      ready_.back().unwatched) {
    ready_.emplace_back();
    ready_.back().tree = tree;
  }
  ready_.back().records.push_back(ChangeRecord{action, name});
}

bool ChangePort::readEvents(int timeoutMs, std::vector<Raw>& out) {
  // A negative timeout skips the poll and reads only what is already queued, because the inotify
  // descriptor is nonblocking. The result is true when any event was read.
  if (timeoutMs >= 0) {
    pollfd p{inotifyFd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
  }
  std::vector<char> buffer(kReadBuffer);
  bool got = false;
  for (;;) {
    const ssize_t n = ::read(inotifyFd_, buffer.data(), buffer.size());
    if (n <= 0) break;
    got = true;
    for (ssize_t off = 0; off < n;) {
      const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer.data() + off);
      Raw raw{e->wd, e->mask, e->cookie, e->len ? std::string(e->name, ::strnlen(e->name, e->len)) : std::string()};
      out.push_back(std::move(raw));
      // Each event is a header followed by len bytes of name padded with NULs, which strnlen cuts
      // off.
      off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return got;
}

void ChangePort::handle(const std::vector<Raw>& events) {
  // Marks the IN_MOVED_TO events that have already been paired with an earlier IN_MOVED_FROM, so
  // they are not handled a second time.
  std::vector<bool> used(events.size(), false);
  for (size_t i = 0; i < events.size(); ++i) {
    if (used[i]) continue;
    const Raw& e = events[i];
    if (e.mask & IN_Q_OVERFLOW) {
      emitFlag(&ChangeCompletion::overflow);
      diagnose("the inotify queue overflowed: changes were lost");
      continue;
    }
    auto w = watches_.find(e.wd);
    if (w == watches_.end()) continue;
    // The kernel has dropped this watch (the folder was deleted, or inotify_rm_watch ran), so its
    // number is forgotten.
    if (e.mask & IN_IGNORED) {
      watches_.erase(w);
      continue;
    }
    const int tree = w->second.tree;
    if (e.mask & IN_MOVE_SELF) {
      // The tree's own folder was moved away: its paths no longer hold.
      if (w->second.rel.empty()) dropWatches(tree, "");
      continue;
    }
    const std::string rel = join(w->second.rel, e.name);
    const bool isDir = (e.mask & IN_ISDIR) != 0;
    if (e.mask & IN_CREATE) {
      emit(tree, CHANGE_ADDED, rel);
      if (isDir) appeared(tree, rel);
    } else if (e.mask & IN_DELETE) {
      emit(tree, CHANGE_REMOVED, rel);
    } else if (e.mask & IN_CLOSE_WRITE) {
      emit(tree, CHANGE_MODIFIED, rel);
    } else if (e.mask & IN_MOVED_FROM) {
      size_t j = i + 1;
      while (j < events.size() && !(events[j].cookie == e.cookie && (events[j].mask & IN_MOVED_TO))) ++j;
      const auto to = j < events.size() ? watches_.find(events[j].wd) : watches_.end();
      if (j < events.size()) used[j] = true;
      if (to == watches_.end()) {  // moved out of every tree
        emit(tree, CHANGE_REMOVED, rel);
        if (isDir) dropWatches(tree, rel);
      } else if (to->second.tree == tree) {
        const std::string newRel = join(to->second.rel, events[j].name);
        emit(tree, CHANGE_OLD_NAME, rel);
        emit(tree, CHANGE_NEW_NAME, newRel);
        if (isDir) renameWatches(tree, rel, newRel);
      } else {
        // A move between trees is reported as removed from one tree and added in the other, and
        // the folder's subtree is watched again there.
        const int toTree = to->second.tree;
        const std::string newRel = join(to->second.rel, events[j].name);
        emit(tree, CHANGE_REMOVED, rel);
        if (isDir) dropWatches(tree, rel);
        emit(toTree, CHANGE_ADDED, newRel);
        if (isDir) appeared(toTree, newRel);
      }
    } else if (e.mask & IN_MOVED_TO) {  // moved in from outside
      emit(tree, CHANGE_ADDED, rel);
      if (isDir) appeared(tree, rel);
    }
  }
}

// Queued completions are handed out first under the lock. Otherwise the call blocks in epoll
// without holding the lock, so post and the other methods can still run. After handling events it
// loops, so the completion just produced is returned; events that produce nothing lead to another
// full wait.
bool ChangePort::wait(ChangeCompletion& out, int timeoutMs) {
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!ready_.empty()) {
        out = std::move(ready_.front());
        ready_.pop_front();
        return true;
      }
    }
    if (epollFd_ < 0) return false;
    epoll_event evs[2];
    const int n = ::epoll_wait(epollFd_, evs, 2, timeoutMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Zero events means the timeout ran out; with a timeout of 0 this happens at once when nothing
    // is queued.
    if (n == 0) return false;  // the time ran out
    bool woken = false, changes = false;
    for (int k = 0; k < n; ++k) {
      if (evs[k].data.fd == wakeFd_) woken = true;
      if (evs[k].data.fd == inotifyFd_) changes = true;
    }
    if (changes) {
      std::vector<Raw> events;
      readEvents(-1, events);
      // A rename's two halves may straddle two reads: give a trailing
      // "moved from" a moment for its partner before it counts as moved out.
      while (!events.empty() && (events.back().mask & IN_MOVED_FROM) && readEvents(kMovePartnerWaitMs, events)) {
      }
      std::lock_guard<std::mutex> guard(lock_);
      handle(events);
    }
    if (woken) {
      uint64_t count;
      // Draining the eventfd counter makes several posts in a row give a single wake completion.
      while (::read(wakeFd_, &count, sizeof(count)) > 0) {
      }
      std::lock_guard<std::mutex> guard(lock_);
      ready_.emplace_back();
      ready_.back().wake = true;
    }
  }
}

// Wakes a wait that is blocked in another thread. The result of the write is ignored.
void ChangePort::post() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  ssize_t ignored = ::write(wakeFd_, &one, sizeof(one));
  (void)ignored;
}

}  // namespace platform
