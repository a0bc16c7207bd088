/*
 * Owns a freshly made folder and deletes it with its contents when the owner goes. An empty path_
 * means nothing is owned, so a moved-from, released or already removed object deletes nothing.
 */
#include "platform/private_temp_dir.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <utility>

namespace platform {

namespace fs = std::filesystem;

std::expected<PrivateTempDir, std::error_code> PrivateTempDir::create(std::string_view prefix, const fs::path& root) {
  std::error_code ec;
  fs::path base = root.empty() ? fs::temp_directory_path(ec) : root;
  if (ec) return std::unexpected(ec);
  // mkdtemp replaces the six X in place. A prefix starting with a slash would discard base.
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).native();
  // mkdtemp makes the folder exclusively, mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::error_code(errno, std::generic_category()));
  return PrivateTempDir(fs::path(std::move(pattern)));
}

// exchange empties other for certain, which a plain move of a path does not promise.
PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

PrivateTempDir::~PrivateTempDir() { remove(); }

fs::path PrivateTempDir::release() { return std::exchange(path_, {}); }

void PrivateTempDir::remove() {
  if (path_.empty()) return;
  // remove_all removes a link itself and does not descend through it.
  std::error_code ec;
  fs::remove_all(path_, ec);
  path_.clear();
}

}  // namespace platform
