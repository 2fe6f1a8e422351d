// ImpUpload as it stands until the real upload service arrives: it keeps its
// configuration and refuses every upload.
#include "transfer/imp_upload_standin.h"

#include <json/json.h>

#include <new>

#include "shared/encode_util.h"
#include "transfer/transfer_globals.h"

namespace {

// instanceLock serialises getInstance and releaseInstance, so two first calls cannot both create a
// service. instance is null before the first getInstance and after releaseInstance.
std::mutex instanceLock;
ImpUpload* instance = nullptr;

}  // namespace

ImpUpload* ImpUpload::getInstance() {
  std::lock_guard<std::mutex> hold(instanceLock);
  // With nothrow new, a failed allocation leaves instance null; the call returns null and the next
  // call tries again.
  if (!instance) instance = new (std::nothrow) ImpUpload();
  return instance;
}

void ImpUpload::releaseInstance() {
  std::lock_guard<std::mutex> hold(instanceLock);
  // Deleting null does nothing, so a release before any getInstance, or a second release, is
  // harmless.
  delete instance;
  instance = nullptr;
}

int ImpUpload::uploadRecordCount() { return 0; }

ImpUpload::ImpUpload() {
  // The retry and block limits are read once, here, from the global parameter store; without a
  // store both stay 0.
  if (IParamManager* pm = paramManager) {
    maxRetry_ = pm->getParamInt(PARAM_MAX_TRANS_RETRY_NUM);
    maxBlocks_ = pm->getParamInt(PARAM_MAX_TRANS_BLOCK_NUM);
  }
}

bool ImpUpload::init(const std::string& config) {
  // An empty text, invalid JSON, a non-object or a missing key each return false and keep the
  // values of an earlier successful init. Both values are then assigned under a single hold of
  // lock_.
  if (config.empty()) return false;
  Json::Value v;
  if (!EncodeUtil::getJsonValue(config, v) || !v.isObject()) return false;
  if (!v.isMember("cookie_file") || !v.isMember("url")) return false;
  std::lock_guard<std::mutex> hold(lock_);
  cookieFile_ = EncodeUtil::jsonToString(v["cookie_file"]);
  apiUrl_ = EncodeUtil::jsonToString(v["url"]);
  return true;
}

// stop does nothing, so the kept configuration, callback and contexts survive unInit.
void ImpUpload::unInit() { stop(); }

int ImpUpload::uploadWithOption(const std::string&, int) { return OV_ERR::UPLOAD_NOT_SUPPORTED; }

int ImpUpload::uploadOther(const std::string&) { return OV_ERR::UPLOAD_NOT_SUPPORTED; }

// Waiting for the real service: no request is queued yet.
int ImpUpload::prepareUpload(const std::string&, TransferCallback) { return OV_ERR::UPLOAD_REFUSED; }

int ImpUpload::setUploadCallback(TransferCallback callback, int context) {
  std::lock_guard<std::mutex> hold(lock_);
  // Callback and context are stored together under lock_; nothing here ever calls the callback.
  callback_ = callback;
  callbackContext_ = context;
  return 0;
}

int ImpUpload::setUploadContext(int context) {
  std::lock_guard<std::mutex> hold(lock_);
  context_ = context;
  return 0;
}

void ImpUpload::pauseUpload(const std::string&) {}

void ImpUpload::resumeUpload(const std::string&) {}

void ImpUpload::cancelUpload(const std::string&) {}

bool ImpUpload::start() { return true; }

void ImpUpload::stop() {}

void ImpUpload::stopAll() {}

// Always empty, even after init stored a url; apiUrl() returns that value.
std::string ImpUpload::getHomeUrl() { return std::string(); }

int ImpUpload::setRsyncStop(int flag) {
  std::lock_guard<std::mutex> hold(lock_);
  rsyncStop_ = flag;
  return 0;
}

std::string ImpUpload::cookieFile() const {
  std::lock_guard<std::mutex> hold(lock_);
  return cookieFile_;
}

std::string ImpUpload::apiUrl() const {
  std::lock_guard<std::mutex> hold(lock_);
  return apiUrl_;
}
