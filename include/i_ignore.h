#pragma once
// IIgnore: the ignore rules of OV_Watch (create_ignore / del_ignore). It
// answers, for the path last set, whether the sync system leaves the path
// alone (ignored folders, file-name rules, size limit of the program folder's
// orva.ini) and whether a change of a shared item may be passed on (the
// item's rights in the file table).
//
// The rules are one set per loaded library, read once; the current path is
// the object's own: an object answers about the path last set on it, so
// objects on different threads (the disk scan's, the monitor's) never see
// each other's paths.
//
// The slot order below is the binary interface and must not change; there is
// no virtual destructor (objects are destroyed only by del_ignore).
#include <string>

class ILocalStore;

// The kind of a local change.
enum MonitorOper {
  MONITOR_OPER_CREATE = 0,
  MONITOR_OPER_DELETE = 1,
  MONITOR_OPER_MODIFY = 2,
  MONITOR_OPER_RENAME = 3,
};

// Why a path is ignored (the out-value of isIgnore with reason).
enum IgnoreReason {
  IGNORE_REASON_NONE = 0,        // not ignored (also for an ignored empty path)
  IGNORE_REASON_IN_DIR = 1,      // a file under an ignored folder
  IGNORE_REASON_NAME = 2,        // a file whose name matches a prefix or suffix rule
  IGNORE_REASON_SIZE = 4,        // a file larger than the size limit
  IGNORE_REASON_DIR_IN_DIR = 5,  // a folder under an ignored folder
};

class IIgnore {
 public:
  // slot 0: true when the current path is ignored; `reason` tells why.
  virtual bool isIgnore(int& reason) = 0;
  // slot 1: true when the current path is ignored (folders only by the
  // folder rules).
  virtual bool isIgnore() = 0;
  // slot 2: true when the change `oper` (a MonitorOper) of the current path
  // may be passed on; false without a local store.
  virtual bool checkOperation(int oper) = 0;
  // slot 3
  virtual ILocalStore* getLocalStore() = 0;
  // slot 4: sets the current path (UTF-8) that the next tests look at.
  virtual void setPath(const std::string& path) = 0;
  // slot 5: the local store for checkOperation (not owned).
  virtual void setLocalStore(ILocalStore* store) = 0;

 protected:
  ~IIgnore() = default;
};

// Exports of libOV_Watch.so, resolved by name.
extern "C" {
typedef IIgnore* (*CreateIgnoreFn)(std::string path);
typedef void (*DelIgnoreFn)(IIgnore** ignore);
}
