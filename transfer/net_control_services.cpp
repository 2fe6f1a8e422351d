// The upload and download services as the server API's init starts them.
#include "transfer/net_control_services.h"

#include "include/i_download.h"
#include "include/i_upload.h"
#include "transfer/imp_download.h"
#include "transfer/imp_upload.h"

IUpload* defaultUploadService() { return ImpUpload::getInstance(); }

IDownload* defaultDownloadService() { return ImpDownload::getInstance(); }

void initUploadService(IUpload* service, const std::string& config) { service->init(config); }

void initDownloadService(IDownload* service) { service->init(); }
