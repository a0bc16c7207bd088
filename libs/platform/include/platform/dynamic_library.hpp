#pragma once
// A shared library loaded at run time: opened with its symbols bound at once
// and kept to itself, looked up by name, and unloaded on close.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace platform {

class DynamicLibrary {
 public:
  // The error is the system's text of why the library did not load.
  static std::expected<DynamicLibrary, std::string> open(const std::filesystem::path& path);

  DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  ~DynamicLibrary() { close(); }

  // The exported symbol's address, or null when there is none.
  void* symbol(const char* name) const;
  // Unloads; a failure to unload is ignored.
  void close();

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace platform
