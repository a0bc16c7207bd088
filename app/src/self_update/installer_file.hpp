#pragma once
// The downloaded installer on disk, never in memory: a file in a private
// folder of its own (0700, made in the system's temporary folder or a given
// one) that goes with the value, so nothing of a build that is dropped stays
// behind. The install starts the installer from where it was downloaded.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/private_temp_dir.hpp"
#include "platform/unique_fd.hpp"

namespace orvane::self_update {

// A version that can name a file: semantic-version characters only.
bool safe_version_name(std::string_view version);

class InstallerFile {
 public:
  // An empty "<product>-<version>-installer.part" in a new folder
  // "<root>/<product>-<version>-updater-XXXXXX"; `root` empty: the system's
  // temporary folder. The version must be a safe_version_name.
  static std::expected<InstallerFile, std::string> create(const std::filesystem::path& root,
                                                          std::string_view product_name, std::string_view version);

  InstallerFile(InstallerFile&&) noexcept = default;
  InstallerFile& operator=(InstallerFile&&) noexcept = default;
  InstallerFile(const InstallerFile&) = delete;
  InstallerFile& operator=(const InstallerFile&) = delete;
  ~InstallerFile() = default;

  // Blocking: writes at the end of the part file.
  std::expected<void, std::string> append(std::string_view bytes);
  // Blocking: synced, closed and renamed to "<product>-<version>-installer".
  std::expected<void, std::string> finish();

  // The part file until finish(), then the installer.
  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  // Keeps the folder and the file for good (the installer runs from them).
  std::filesystem::path release();

 private:
  InstallerFile(platform::PrivateTempDir dir, platform::UniqueFd fd, std::filesystem::path path)
      : dir_(std::move(dir)), fd_(std::move(fd)), path_(std::move(path)) {}
  platform::PrivateTempDir dir_;
  platform::UniqueFd fd_;
  std::filesystem::path path_;
  std::uint64_t size_ = 0;
};

}  // namespace orvane::self_update
