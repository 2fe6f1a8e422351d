/*
 * Test helpers for the server API tests. Two recorders replace the library's upload and download
 * services: the upload recorder keeps every config text that init passes to it, and the download
 * recorder counts its inits. Each recorder is a function-local static, so one instance, and its
 * record, lasts for the whole test run. useRecordingServices must be called before
 * ImpNetControl::init so that init reaches the recorders. initText builds the JSON that init
 * reads, and parse turns a reply back into a Json::Value.
 */
#pragma once
// What the server API tests share: a recording upload service in place of the
// library's own, and the init text of a server address.
#include <json/json.h>

#include <string>
#include <vector>

#include "include/i_download.h"
#include "include/i_upload.h"
#include "transfer/imp_net_control.h"

namespace nctest {

// Records every configuration text init hands over; does nothing else.
class RecordingUpload final : public IUpload {
 public:
  bool init(const std::string& config) override {
    configs.push_back(config);
    return true;
  }
  void unInit() override {}
  // The fixed return codes only need to be non-zero, so that a test can tell them apart from
  // success. Nothing in these tests depends on what the codes mean.
  int uploadWithOption(const std::string&, int) override { return 7511; }
  int uploadOther(const std::string&) override { return 7511; }
  int prepareUpload(const std::string&, TransferCallback) override { return 7569; }
  int setUploadCallback(TransferCallback, int) override { return 0; }
  int setUploadContext(int) override { return 0; }
  void pauseUpload(const std::string&) override {}
  void resumeUpload(const std::string&) override {}
  void cancelUpload(const std::string&) override {}
  bool start() override { return true; }
  void stop() override {}
  void stopAll() override {}
  std::string getHomeUrl() override { return std::string(); }
  int setRsyncStop(int) override { return 0; }

  // This list is never cleared and grows across tests, so tests compare its size or its last
  // entry, never its full contents.
  std::vector<std::string> configs;
};

// A function-local static creates one shared instance on first use. Tests read it through this
// reference, while the library reaches it through the plain function pointer below.
inline RecordingUpload& recordingUpload() {
  static RecordingUpload upload;
  return upload;
}
inline IUpload* recordingUploadService() { return &recordingUpload(); }

// Counts the inits; does nothing else.
class RecordingDownload final : public IDownload {
 public:
  bool init() override {
    ++inits;
    return true;
  }
  void unInit() override {}
  int taskCount() override { return 0; }
  bool cancelDownload(const int64_t&, const std::wstring&, int*) override { return false; }
  bool pauseDownload(const int64_t&, const std::wstring&, int*) override { return false; }
  bool cancelAllDownloads(int*) override { return true; }
  bool resumeDownloads() override { return true; }
  bool downloadFile(int64_t, const std::wstring&, int*, TransferCallback) override { return false; }
  void setDownloadContext(int) override {}
  void setFileMonitor(IFileMonitor*) override {}

  // Like configs, this count is kept for the whole run, so a test can only check the change in it.
  int inits = 0;
};

inline RecordingDownload& recordingDownload() {
  static RecordingDownload download;
  return download;
}
inline IDownload* recordingDownloadService() { return &recordingDownload(); }

// Puts the recorders in place of the library's transfer services.
inline void useRecordingServices() {
  // setTransferServices takes factory functions rather than objects, which is why the accessors
  // above are free functions that return pointers.
  ImpNetControl::setTransferServices(&recordingUploadService, &recordingDownloadService);
}

inline std::string initText(const std::string& hostPort, const std::string& version = "1.2.3.4") {
  Json::Value v(Json::objectValue);
  v["domain_host"] = hostPort;
  v["client_version"] = version;
  return Json::FastWriter().write(v);
}

// The result of Reader::parse is ignored. Text that does not parse gives a null Value, whose
// members read as empty strings and zeros, so the test's expectations fail instead of the test
// crashing.
inline Json::Value parse(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

}  // namespace nctest
