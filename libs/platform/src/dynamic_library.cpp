/*
 * Loads a shared library at run time and owns its handle: a null handle means nothing is loaded,
 * lookups then yield null, and closing twice does nothing.
 */
#include "platform/dynamic_library.hpp"

#include <dlfcn.h>

namespace platform {

std::expected<DynamicLibrary, std::string> DynamicLibrary::open(const std::filesystem::path& path) {
  (void)::dlerror();
  // RTLD_NOW resolves undefined functions here, so a missing one fails the open rather than a
  // later call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return std::unexpected(std::string(why != nullptr ? why : "unknown error"));
  }
  return DynamicLibrary(handle);
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void* DynamicLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

void DynamicLibrary::close() {
  if (handle_ != nullptr) (void)::dlclose(std::exchange(handle_, nullptr));
}

}  // namespace platform
