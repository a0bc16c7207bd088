#pragma once
// A private temporary folder: made exclusively with mode 0700 (the system's
// temporary folder is shared with other users), and removed with everything
// in it, links removed and never followed, unless it is released.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform {

class PrivateTempDir {
 public:
  // "<root>/<prefix>XXXXXX", the root being the system's temporary folder
  // (TMPDIR, else /tmp) unless one is given.
  static std::expected<PrivateTempDir, std::error_code> create(std::string_view prefix,
                                                               const std::filesystem::path& root = {});

  PrivateTempDir(PrivateTempDir&& other) noexcept;
  PrivateTempDir& operator=(PrivateTempDir&& other) noexcept;
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;
  ~PrivateTempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }
  // Keeps the folder: it is no longer removed.
  std::filesystem::path release();

 private:
  explicit PrivateTempDir(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();
  std::filesystem::path path_;
};

}  // namespace platform
