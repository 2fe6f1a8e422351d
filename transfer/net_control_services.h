#pragma once
// The transfer services that INetControl::init starts: the upload queue and
// the download service. Kept apart so that the server API depends on them
// through these four calls only.
#include <string>

class IUpload;
class IDownload;

// The library's upload and download singletons (created on first use).
IUpload* defaultUploadService();
IDownload* defaultDownloadService();

// Hands the upload service its configuration text {"cookie_file","url"}; the
// result is not looked at.
void initUploadService(IUpload* service, const std::string& config);
// Initialises the download service; the result is not looked at.
void initDownloadService(IDownload* service);
