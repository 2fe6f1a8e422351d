#pragma once
// Run-time loading of the project's libraries (LoadLibrary/GetProcAddress/
// FreeLibrary). A Windows name "OV_Transfer.dll" or a bare "OV_Transfer"
// maps to "libOV_Transfer.so", looked up in the program folder first and then
// beside the running executable. Loading is reference counted by the system
// loader: a library opened twice is the same instance.
#include <string>

namespace platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

  // Opens the library by its product name; false (and lastError()) when it cannot be loaded.
  bool open(const std::string& name);
  // Opens exactly the given path.
  bool openPath(const std::string& path);
  void* symbol(const char* name) const;
  template <typename F>
  F function(const char* name) const { return reinterpret_cast<F>(symbol(name)); }
  void close();
  bool isOpen() const { return handle_ != nullptr; }
  const std::string& path() const { return path_; }
  const std::string& lastError() const { return error_; }

  // "OV_Transfer.dll" -> "libOV_Transfer.so"; a name that already ends in ".so" is kept.
  static std::string fileNameFor(const std::string& name);

 private:
  void* handle_ = nullptr;
  std::string path_;
  std::string error_;
};

}  // namespace platform
