#pragma once
// Named shared memory (the system's named file mappings). A name
// "Global\Orva" is the POSIX object "/Orva"; $ORVA_SHM_PREFIX, when set, is
// put before the name's own part ("/<prefix>Orva"), so that tests can keep
// their objects apart.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// "Global\Orva" -> "/Orva" (the "Global\" or "Local\" namespace is dropped).
std::string sharedMemoryObjectName(const std::string& name);

// A mapped view of a named object.
class SharedMemory {
 public:
  enum Status { kOk = 0, kMissing, kCannotMap };

  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Maps the whole of an existing object for reading. kMissing when there is
  // no such object, kCannotMap when it exists but cannot be opened or mapped
  // (no rights, empty).
  Status openReadOnly(const std::string& name);
  // Creates (or replaces the size of) an object and maps it for writing;
  // `mode` sets who may open it.
  Status create(const std::string& name, size_t bytes, unsigned mode = 0644);
  // Removes the name; views stay valid until closed.
  static void unlink(const std::string& name);

  void close();
  const uint8_t* data() const { return data_; }
  uint8_t* writableData() { return writable_ ? data_ : nullptr; }
  // The size of the mapping as the system gives it, the bound of every read.
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool writable_ = false;
};

}  // namespace platform
