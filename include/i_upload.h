#pragma once
// IUpload: the upload queue of the transfer library (OV_Transfer). The
// library's creator createIUpload hands out the one process-wide instance;
// releaseIUpload destroys it. The slot order below is the binary interface
// and must not change; there is no virtual destructor.
//
// Every text argument is a standard string (UTF-8) passed by const reference.
#include <string>

#include "include/transfer_callback.h"

class IUpload {
 public:
  // slot 0: {"cookie_file": path, "url": API base URL}; false when the text is
  // empty, does not parse or lacks a member. Keeps both values and starts the
  // upload threads.
  virtual bool init(const std::string& config) = 0;
  // slot 1: stops the service (runs stop).
  virtual void unInit() = 0;
  // slot 2: not supported; 7511.
  virtual int uploadWithOption(const std::string& request, int option) = 0;
  // slot 3: not supported; 7511.
  virtual int uploadOther(const std::string& request) = 0;
  // slot 4: queues one upload job for the request ("parent", "local_path",
  // optional "remote_path"); 0 queued, 7569 refused. The job reports through
  // the callback with context 0.
  virtual int prepareUpload(const std::string& request, TransferCallback callback) = 0;
  // slot 5: stores the pair (read by nothing); 0.
  virtual int setUploadCallback(TransferCallback callback, int context) = 0;
  // slot 6: stores the context (read by nothing); 0.
  virtual int setUploadContext(int context) = 0;
  // slot 7: pauses the running job with this key; it reports "pause".
  virtual void pauseUpload(const std::string& key) = 0;
  // slot 8: does nothing (a paused job goes on when it is queued again).
  virtual void resumeUpload(const std::string& key) = 0;
  // slot 9: retires the running job with this key; no report.
  virtual void cancelUpload(const std::string& key) = 0;
  // slot 10: starts the scheduler and the file workers; true.
  virtual bool start() = 0;
  // slot 11: stops the threads and retires every pending and running job.
  virtual void stop() = 0;
  // slot 12: tells every thread and block transfer to stop, without waiting.
  virtual void stopAll() = 0;
  // slot 13: the user's home page address, or empty.
  virtual std::string getHomeUrl() = 0;
  // slot 14: sets the rsync stop flag; 0.
  virtual int setRsyncStop(int flag) = 0;

 protected:
  ~IUpload() = default;
};
