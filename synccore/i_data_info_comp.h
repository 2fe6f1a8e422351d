#pragma once
// IDataInfoComp: one comparison pass of the server's records with the local
// records and the disk. A comparison task builds a comparer for one pass and
// calls syncRequest, loadLocalData, folderComp, fileComp, localFolderComp and
// localFileComp in that order, each only while the previous one returned 0.
// Every step answers 0 or an error code.
//
// No virtual destructor: comparers live on their task's stack for one pass.
class IDataInfoComp {
 public:
  // Empties both record sets; always true (the argument is not used).
  virtual bool init(int unused) = 0;
  // Empties both record sets.
  virtual void clear() = 0;
  // Fetches the server's records into the server record set.
  virtual int syncRequest() = 0;
  // Decides every server folder record.
  virtual int folderComp() = 0;
  // Decides every server file record.
  virtual int fileComp() = 0;
  // Decides the local folder records no server record matched.
  virtual int localFolderComp() = 0;
  // Decides the local file records no server record matched.
  virtual int localFileComp() = 0;
  // Loads the local records into the local record set.
  virtual int loadLocalData() = 0;

 protected:
  IDataInfoComp() = default;
  ~IDataInfoComp() = default;
};
