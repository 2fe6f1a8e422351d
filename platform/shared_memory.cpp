/*
 * Maps POSIX shared memory objects from Windows-style names. openReadOnly, create and unlink all
 * turn the name through sharedMemoryObjectName, so they agree on one object. An object holds at
 * most one mapping: each open or create first closes the last one, and the destructor unmaps it.
 * The descriptor is closed right after mmap, since the mapping stays valid without it.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

std::string sharedMemoryObjectName(const std::string& name) {
  std::string own = name;
  const size_t sep = own.find('\\');
  // Only the part after the first backslash is kept, so "Global\Orva" becomes "Orva". A name with
  // no backslash is used whole.
  if (sep != std::string::npos) own = own.substr(sep + 1);
  const char* prefix = std::getenv("ORVA_SHM_PREFIX");
  return "/" + std::string(prefix ? prefix : "") + own;
}

SharedMemory::~SharedMemory() { close(); }

void SharedMemory::close() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  writable_ = false;
}

SharedMemory::Status SharedMemory::openReadOnly(const std::string& name) {
  close();
  const int fd = shm_open(sharedMemoryObjectName(name).c_str(), O_RDONLY, 0);
  // ENOENT alone is kMissing; every other open failure, such as no rights, is kCannotMap.
  if (fd < 0) return errno == ENOENT ? kMissing : kCannotMap;
  struct stat st;
  // A zero-size object cannot be mapped, so an empty object is reported as kCannotMap.
  if (fstat(fd, &st) != 0 || st.st_size <= 0) {
    ::close(fd);
    return kCannotMap;
  }
  void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return kCannotMap;
  data_ = static_cast<uint8_t*>(p);
  size_ = static_cast<size_t>(st.st_size);
  return kOk;
}

SharedMemory::Status SharedMemory::create(const std::string& name, size_t bytes, unsigned mode) {
  close();
  const int fd = shm_open(sharedMemoryObjectName(name).c_str(), O_RDWR | O_CREAT, mode);
  if (fd < 0) return kCannotMap;
  // ftruncate also resizes an object that already exists. A request for zero bytes is refused
  // before any mapping.
  if (bytes == 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    ::close(fd);
    return kCannotMap;
  }
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return kCannotMap;
  data_ = static_cast<uint8_t*>(p);
  size_ = bytes;
  // Only create sets this, so writableData gives null for a read-only view.
  writable_ = true;
  return kOk;
}

void SharedMemory::unlink(const std::string& name) { shm_unlink(sharedMemoryObjectName(name).c_str()); }

}  // namespace platform
