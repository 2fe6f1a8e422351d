// The upload job's block phase.
#include "transfer/upload_file.h"

void CUploadFile::startBlocks() {}

void CUploadFile::checkFinished() {}

void CUploadFile::uploadNextBlock() {}
