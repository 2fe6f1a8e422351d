// Speed of "/files/data" for a large file (default 1 GiB) on loopback, with
// libcurl writing to nowhere. Compare with a static file server, for example:
//   python3 -m http.server -d DIR 8099 & curl -o /dev/null -w '%{speed_download}\n' http://127.0.0.1:8099/big.bin
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testserver/test_server.h"

// Returning s * n tells libcurl that every byte was consumed, so the body is dropped without being
// stored; returning less would end the transfer with a write error.
static size_t discard(char*, size_t s, size_t n, void*) { return s * n; }

int main(int argc, char** argv) {
  long long mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  std::string dir = argc > 2 ? argv[2] : "/tmp";
  std::string file = dir + "/orva-bench-big.bin";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<char> buf(1 << 20);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<char>(i * 2654435761u >> 24);
    // The same 1 MiB buffer is written mib times, so the file is mib MiB: the default 1024 gives 1
    // GiB.
    for (long long i = 0; i < mib; ++i) out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
  }
  testserver::TestServer srv;
  if (!srv.start()) return 1;
  int64_t user = srv.addUser("b", "b", "b");
  int64_t id = srv.putFileFromDisk(user, "/big.bin", file);
  CURL* c = curl_easy_init();
  // An empty cookie file turns on libcurl's cookie engine without reading any file, so the session
  // cookie from the login goes with the later request on this handle.
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(c, CURLOPT_URL, srv.apiUrl("/user/login").c_str());
  curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, "user=b&password=b&domain=b");
  curl_easy_perform(c);
  std::string body = "fileid=" + std::to_string(id) + "&version=head";
  curl_easy_setopt(c, CURLOPT_URL, srv.apiUrl("/files/data").c_str());
  curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body.c_str());
  // Only the "/files/data" transfer is timed; the file's creation and the login are not.
  auto t0 = std::chrono::steady_clock::now();
  CURLcode rc = curl_easy_perform(c);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  curl_off_t got = 0;
  // The rate comes from the bytes received: 1073741824 bytes in 2 s gives 512 MiB/s.
  curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &got);
  std::printf("/files/data: %lld bytes in %.3f s = %.1f MiB/s (curl %d)\n", static_cast<long long>(got), s,
              got / s / 1048576.0, rc);
  curl_easy_cleanup(c);
  std::remove(file.c_str());
  return rc == CURLE_OK ? 0 : 1;
}
