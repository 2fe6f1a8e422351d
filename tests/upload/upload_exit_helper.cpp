// A program that starts the upload service and ends without stopping it, for
// the unload test: returning from main must end the service's threads cleanly.
#include <string>

#include "platform/clock.h"
#include "transfer/imp_upload.h"
#include "transfer/transfer_globals.h"

int main(int argc, char** argv) {
  ImpUpload* service = ImpUpload::getInstance();
  if (!service || !service->init("{\"cookie_file\":\"c\",\"url\":\"http://127.0.0.1:1\"}")) return 2;
  if (argc > 1) {
    service->prepareUpload(std::string("{\"parent\":\"1\",\"remote_path\":\"/x\",\"local_path\":\"") + argv[1] + "\"}",
                           nullptr);
  }
  platform::sleepMs(1500);  // the threads are in their ticks
  return 0;
}
