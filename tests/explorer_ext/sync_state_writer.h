#pragma once
// A writer of the sync-state table for tests: builds the bytes of
// "Global\Orva" record by record (or raw, for hostile tables), publishes them
// under the writer's lock and removes the mapping again at the end.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/named_lock.h"
#include "platform/shared_memory.h"
#include "platform/text.h"

namespace orvatest {

class SyncStateWriter {
 public:
  static constexpr size_t kRecord = 521;

  struct Record {
    std::string path;  // UTF-8; stored as UTF-16LE
    uint8_t status;
  };

  SyncStateWriter() {
    // Each test process keeps its own objects apart from any other.
    static const std::string prefix = "orvatest" + std::to_string(getpid()) + "_";
    setenv("ORVA_SHM_PREFIX", prefix.c_str(), 1);
    platform::SharedMemory::unlink("Global\\Orva");
  }
  ~SyncStateWriter() { platform::SharedMemory::unlink("Global\\Orva"); }

  // The table of the given records (count = their number).
  static std::vector<uint8_t> table(const std::vector<Record>& records) {
    std::vector<uint8_t> bytes = header(static_cast<int32_t>(records.size()));
    for (const Record& r : records) appendRecord(bytes, platform::utf8ToUtf16(r.path), r.status);
    return bytes;
  }
  static std::vector<uint8_t> header(int32_t count) {
    const uint32_t c = static_cast<uint32_t>(count);
    return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
  }
  // A record whose path units are written as given, cut to 260 units with no
  // terminator added when they fill the 260.
  static void appendRecord(std::vector<uint8_t>& bytes, const std::u16string& units, uint8_t status) {
    const size_t start = bytes.size();
    bytes.resize(start + kRecord, 0);
    for (size_t i = 0; i < units.size() && i < 260; ++i) {
      bytes[start + 2 * i] = uint8_t(units[i]);
      bytes[start + 2 * i + 1] = uint8_t(units[i] >> 8);
    }
    bytes[start + 520] = status;
  }

  // Publishes the bytes as the whole mapping, under the lock; `mappingSize`
  // larger than the bytes pads with zeros.
  void publish(const std::vector<uint8_t>& bytes, size_t mappingSize = 0) {
    platform::NamedLock lock;
    lock.create("Global\\Orva_Mutex");
    lock.lock();
    platform::SharedMemory::unlink("Global\\Orva");
    mem_.close();
    mem_.create("Global\\Orva", mappingSize > bytes.size() ? mappingSize : bytes.size());
    if (mem_.writableData()) std::memcpy(mem_.writableData(), bytes.data(), bytes.size());
    lock.unlock();
  }
  void remove() {
    mem_.close();
    platform::SharedMemory::unlink("Global\\Orva");
  }

 private:
  platform::SharedMemory mem_;
};

}  // namespace orvatest
