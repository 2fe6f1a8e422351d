/*
 * Wraps dlopen, dlsym and dlclose in a move-only owner that closes its handle on destruction. open
 * maps a product name to a file name, then tries two folders in turn.
 */
#include "dynamic_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include "paths.h"

namespace platform {

DynamicLibrary::~DynamicLibrary() { close(); }

// The source's handle is nulled so that its destructor does not close the library this object now
// owns.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), error_(std::move(other.error_)) {
  other.handle_ = nullptr;
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
    other.handle_ = nullptr;
  }
  return *this;
}

// Example: "dir/OV_Transfer.DLL" loses its folder, then its extension in any case, gains "lib" and
// ends up as "libOV_Transfer.so".
std::string DynamicLibrary::fileNameFor(const std::string& name) {
  std::string base = name;
  const auto slash = base.find_last_of('/');
  if (slash != std::string::npos) base = base.substr(slash + 1);
  if (base.size() > 3 && base.compare(base.size() - 3, 3, ".so") == 0) return base;
  if (base.size() > 4) {
    std::string ext = base.substr(base.size() - 4);
    for (char& c : ext) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
    if (ext == ".dll") base.resize(base.size() - 4);
  }
  if (base.compare(0, 3, "lib") != 0) base = "lib" + base;
  return base + ".so";
}

bool DynamicLibrary::open(const std::string& name) {
  const std::string file = fileNameFor(name);
  const std::string first = programDir() + "/" + file;
  // Only existence is tested; a file that exists but fails to load is not retried from the second
  // folder.
  if (::access(first.c_str(), F_OK) == 0) return openPath(first);
  const std::string second = executableDir() + "/" + file;
  if (second != first && ::access(second.c_str(), F_OK) == 0) return openPath(second);
  error_ = file + ": not found in " + programDir() + " or " + executableDir();
  return false;
}

bool DynamicLibrary::openPath(const std::string& path) {
  // Closing first means a failed open leaves the object closed, with its path cleared.
  close();
  ::dlerror();
  // RTLD_NOW resolves every symbol at load time, so missing ones fail here rather than at a later
  // call.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = ::dlerror();
    error_ = e ? e : "dlopen failed";
    return false;
  }
  path_ = path;
  error_.clear();
  return true;
}

void* DynamicLibrary::symbol(const char* name) const {
  if (!handle_) return nullptr;
  return ::dlsym(handle_, name);
}

void DynamicLibrary::close() {
  if (handle_) {
    ::dlclose(handle_);
    handle_ = nullptr;
  }
  // The path is cleared, but lastError() is kept.
  path_.clear();
}

}  // namespace platform
