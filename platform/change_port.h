#pragma once
// A change port: the counterpart of directory-change requests on one I/O
// completion port, over inotify, epoll and an eventfd.
//
// One port watches several trees. Each tree is a folder and everything below
// it (a watch is added for every folder, also for folders that appear later;
// what such a folder already holds when its watch is added is reported as
// added). Changes come out as completions: a batch of records of one tree,
// each with an action number and a name relative to the tree's folder ("/"
// separated):
//   1 added, 2 removed, 3 modified (a file written and closed),
//   4 old name and 5 new name (a rename inside the tree, always adjacent).
// A move out of the tree is "removed", into it "added"; a move between two
// trees is "removed" in one and "added" in the other. A folder moved out loses
// its watches; a folder renamed inside keeps them under its new name.
// When the kernel's queue overflowed, a completion carries no records
// (`overflow`); changes were lost. When a folder that appeared could not be
// given a watch (the user's inotify watches are used up), a completion says
// so (`unwatched`): changes below it are not seen, and watchLimitReached()
// stays true. `post` wakes the waiting thread with an empty completion
// (`wake`).
//
// Test hooks, read by open(): ORVA_TEST_INOTIFY_MAX_WATCHES=N refuses every
// watch after the N-th as the kernel does at its limit, and
// ORVA_TEST_INOTIFY_LOSE_UNDER=FOLDER drops the changes below FOLDER and
// reports an overflow instead, as a full kernel queue does.
//
// `wait` runs on one thread; `addTree` and `post` may be called from others.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum ChangeAction : uint32_t {
  CHANGE_ADDED = 1,
  CHANGE_REMOVED = 2,
  CHANGE_MODIFIED = 3,
  CHANGE_OLD_NAME = 4,
  CHANGE_NEW_NAME = 5,
};

struct ChangeRecord {
  uint32_t action = 0;  // a ChangeAction
  std::string name;     // relative to the tree's folder, "/" separated
};

struct ChangeCompletion {
  int tree = -1;         // the tree the records belong to (addTree's result)
  bool wake = false;     // posted by post(): no records
  bool overflow = false; // the kernel dropped changes: no records
  bool unwatched = false; // a folder could not be watched: no records
  std::vector<ChangeRecord> records;
};

class ChangePort {
 public:
  ChangePort();
  ~ChangePort();
  ChangePort(const ChangePort&) = delete;
  ChangePort& operator=(const ChangePort&) = delete;

  // Makes the port; false when the system refuses (the port is then unusable).
  bool open();
  bool isOpen() const { return inotifyFd_ >= 0; }
  // Watches a folder and its subtree; the tree's number, or -1 when the
  // folder cannot be watched (missing, not a folder, no watch left).
  int addTree(const std::string& folder);
  // Waits for the next completion, without a time limit by default; false
  // when the time ran out, the port is not open or it failed.
  bool wait(ChangeCompletion& out, int timeoutMs = -1);
  // Wakes the waiting thread (or the next wait) with an empty completion.
  void post();
  void close();

  // Receives the port's diagnostics (the watch limit reached, once; a queue
  // overflow); called on the thread that met the condition.
  void setDiagnostics(std::function<void(const std::string&)> sink);
  // True once a folder could not be watched for want of watches.
  bool watchLimitReached();

  // How long a lone "moved from" at the end of a read waits for its partner.
  static constexpr int kMovePartnerWaitMs = 50;

 private:
  struct Watch {
    int tree;
    std::string rel;  // folder relative to the tree's root ("" for the root)
  };
  struct Tree {
    std::string root;
  };
  struct Raw {
    int wd;
    uint32_t mask;
    uint32_t cookie;
    std::string name;
  };

  bool readEvents(int timeoutMs, std::vector<Raw>& out);
  void handle(const std::vector<Raw>& events);
  void emit(int tree, uint32_t action, const std::string& name);
  void emitFlag(bool ChangeCompletion::*flag);
  void appeared(int tree, const std::string& rel);
  void addWatches(int tree, const std::string& rel, bool report);
  void dropWatches(int tree, const std::string& rel);
  void renameWatches(int tree, const std::string& from, const std::string& to);
  std::string fullPath(int tree, const std::string& rel) const;
  void diagnose(const std::string& text);

  int inotifyFd_ = -1;
  int epollFd_ = -1;
  int wakeFd_ = -1;
  std::mutex lock_;  // trees_, watches_, ready_
  std::vector<Tree> trees_;
  std::map<int, Watch> watches_;
  std::deque<ChangeCompletion> ready_;
  std::function<void(const std::string&)> diagnostics_;
  bool limitReported_ = false;
  int maxWatchesForTest_ = -1;
  std::string loseUnderForTest_;
};

}  // namespace platform
