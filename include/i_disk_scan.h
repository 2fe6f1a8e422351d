#pragma once
// IDiskScan: the full disk scan of OV_SyncCore (create_disk_scan /
// del_disk_scan). A scan walks the three top folders of the sync root and
// records a create or modify event for every item the file table does not
// know or that changed, after the events already pending (which it keeps);
// the client runs it on its sync start thread after each login, the engine's
// sync-now run runs it too.
//
// The slot order below is the binary interface and must not change; there is
// no virtual destructor (the object is destroyed only by del_disk_scan).
class ILocalStore;
class IIgnore;

class IDiskScan {
 public:
  // slot 0: a blocking full scan on the caller's thread; returns when it is
  // done or stopped; always 0.
  virtual int scan() = 0;
  // slot 1: when a scan runs, asks it to end and waits until it has ended;
  // otherwise returns at once.
  virtual void stop() = 0;
  // slot 2: the local store (not owned).
  virtual void setLocalStore(ILocalStore* store) = 0;
  // slot 3: the ignore rules that filter the scanned paths (not owned).
  virtual void setIgnore(IIgnore* ignore) = 0;

 protected:
  ~IDiskScan() = default;
};

// Exports of libOV_SyncCore.so, resolved by name. create_disk_scan makes a new
// object each call; del_disk_scan destroys the object the pointer names (when
// not null) and sets the caller's pointer to null.
extern "C" {
typedef IDiskScan* (*CreateDiskScanFn)();
typedef void (*DelDiskScanFn)(IDiskScan** scan);
}
