#pragma once
// ImpUpload: the upload service behind IUpload, as far as it exists today.
//
// WAITING FOR THE REAL UPLOAD SERVICE: this is the least the rest of the
// library relies on. init takes {"cookie_file", "url"} and keeps both;
// prepareUpload refuses every request (7569), the unsupported forms answer
// 7511, and the remaining operations do nothing. There are no upload threads
// and no record list yet. Replace this file pair with the real service.
#include <cstdint>
#include <mutex>
#include <string>

#include "include/i_upload.h"

namespace OV_ERR {

// An upload form the service does not support.
constexpr int UPLOAD_NOT_SUPPORTED = 7511;
// An upload request was not queued.
constexpr int UPLOAD_REFUSED = 7569;

}  // namespace OV_ERR

class ImpUpload final : public IUpload {
 public:
  // The process-wide service, created on the first call.
  static ImpUpload* getInstance();
  // Destroys the service when there is one.
  static void releaseInstance();
  // Entries of the upload record list: nothing fills it, so always 0.
  static int uploadRecordCount();

  bool init(const std::string& config) override;
  void unInit() override;
  int uploadWithOption(const std::string& request, int option) override;
  int uploadOther(const std::string& request) override;
  int prepareUpload(const std::string& request, TransferCallback callback) override;
  int setUploadCallback(TransferCallback callback, int context) override;
  int setUploadContext(int context) override;
  void pauseUpload(const std::string& key) override;
  void resumeUpload(const std::string& key) override;
  void cancelUpload(const std::string& key) override;
  bool start() override;
  void stop() override;
  void stopAll() override;
  std::string getHomeUrl() override;
  int setRsyncStop(int flag) override;

  // What the last successful init kept.
  std::string cookieFile() const;
  std::string apiUrl() const;

 private:
  ImpUpload();
  ~ImpUpload() = default;

  mutable std::mutex lock_;
  std::string cookieFile_;
  std::string apiUrl_;
  int64_t maxRetry_ = 0;
  int64_t maxBlocks_ = 0;
  TransferCallback callback_ = nullptr;
  int callbackContext_ = 0;
  int context_ = 0;
  int rsyncStop_ = 0;
};
