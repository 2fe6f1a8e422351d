/*
 * Builds inputs for the rsync tests and reads their outputs. signatureJson describes a basis as
 * the server's block list, using the test server's own weak and MD5 sums. parseDelta walks a delta
 * stream byte by byte into commands, and randomBytes gives seeded bytes. LogDir records the rdiff
 * log's size when it is built, so that log() returns only what was appended after that point.
 */
#include "rsync_test_util.h"

#include <unistd.h>

#include <climits>

#include "platform/text.h"
#include "testserver/sums.h"

namespace rsynctest {

std::string signatureJson(const std::string& basis, int block_len) {
  std::string json = "{\"blocksize\":" + std::to_string(block_len) + ",\"blockinfo\":[";
  // Blocks are cut every block_len bytes, and the last one is shorter when the size is not a
  // multiple: 25 bytes at 10 give sizes 10, 10 and 5. An empty basis gives an empty blockinfo
  // array.
  for (size_t at = 0, k = 0; at < basis.size(); at += block_len, k++) {
    const std::string block = basis.substr(at, block_len);
    if (k) json += ",";
    json += "{\"index\":" + std::to_string(k) + ",\"size\":" + std::to_string(block.size()) +
            ",\"adler32\":\"" + testserver::weakHex(block) + "\",\"md5\":\"" + testserver::md5Hex(block) +
            "\",\"finished\":1}";
  }
  return json + "]}";
}

namespace {
uint64_t bigEndian(const std::string& s, size_t at, int width) {
  uint64_t v = 0;
  // Reads width bytes, most significant first: bytes 01 02 at width 2 give 0x0102 = 258. The
  // caller keeps at + width within s.
  for (int k = 0; k < width; k++) v = (v << 8) | (unsigned char)s[at + k];
  return v;
}
}  // namespace

bool parseDelta(const std::string& d, std::vector<DeltaCmd>* cmds) {
  cmds->clear();
  // The stream needs the four-byte magic plus at least one command byte.
  if (d.size() < 5 || bigEndian(d, 0, 4) != 0x72730236u) return false;
  static const int widths[4] = {1, 2, 4, 8};
  size_t at = 4;
  while (at < d.size()) {
    const unsigned char c = (unsigned char)d[at++];
    // A zero byte ends the stream, and the stream counts as valid only if that byte is the last
    // one.
    if (c == 0) return at == d.size();
    // For 0x41 to 0x44 the length is stored in 1, 2, 4 or 8 bytes. The literal bytes themselves
    // are skipped without a bound check, so a length that runs past the end lets the loop exit and
    // return false.
    if (c >= 0x41 && c <= 0x44) {
      const int w = widths[c - 0x41];
      if (at + w > d.size()) return false;
      const uint64_t n = bigEndian(d, at, w);
      at += w + n;
      cmds->push_back({c, 'L', n, 0});
    } else if (c >= 0x45 && c <= 0x54) {
      // c - 0x45 runs from 0 to 15. Dividing it by 4 picks the width of the position and taking it
      // modulo 4 picks the width of the length. For example, 0x4A gives 5, which means a 2-byte
      // position and a 2-byte length.
      const int wp = widths[(c - 0x45) / 4], wl = widths[(c - 0x45) % 4];
      if (at + wp + wl > d.size()) return false;
      cmds->push_back({c, 'C', bigEndian(d, at, wp), bigEndian(d, at + wp, wl)});
      at += wp + wl;
    } else if (c >= 0x01 && c <= 0x40) {
      at += c;
      cmds->push_back({c, 'L', c, 0});
    } else {
      return false;
    }
  }
  // This is reached when the bytes run out before a zero byte, including when a literal overshoots
  // the end.
  return false;
}

std::string randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = (char)(rng() & 0xFF);
  return s;
}

std::wstring wide(const std::string& path) { return platform::utf8ToWide(path); }

namespace {
std::string rdiffLog() {
  const std::string file = orvatest::logFile("rdiff");
  return orvatest::exists(file) ? orvatest::readFile(file) : std::string();
}
}  // namespace

// start_ is the log's size at construction, or 0 when the file does not exist yet.
LogDir::LogDir() : start_(rdiffLog().size()) {}

LogDir::~LogDir() = default;

// If the log is now shorter than start_, the min makes the result empty instead of letting substr
// throw. The file is read twice.
std::string LogDir::log() const { return rdiffLog().substr(std::min(start_, rdiffLog().size())); }

}  // namespace rsynctest
