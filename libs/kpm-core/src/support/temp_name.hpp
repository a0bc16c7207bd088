#pragma once

// Temporary names beside the files and folders kpm puts in place: six random
// letters or digits between a prefix and a suffix, made exclusively, and a
// guard that removes what was made unless it was moved into place.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kpm-core/archive.hpp"
#include "kpm-core/errors.hpp"

namespace kpm_core::temp_name {

// Six characters from A-Z, a-z and 0-9.
std::string random_letters();

// Removes its file unless released.
class FileGuard {
 public:
  FileGuard() = default;
  explicit FileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  FileGuard(FileGuard&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  FileGuard& operator=(FileGuard&&) = delete;
  FileGuard(const FileGuard&) = delete;
  ~FileGuard();

  const std::filesystem::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// Creates the empty file "<folder>/<prefix>XXXXXX<suffix>", trying other
// names while one is taken. `Error::Io` on the folder when none can be made.
std::expected<FileGuard, errors::Error> create_file(const std::filesystem::path& folder, std::string_view prefix,
                                                    std::string_view suffix);

// Creates the folder "<parent>/<prefix>XXXXXX<suffix>" with an exclusive
// mkdir (mode 0777 less the umask), trying other names while one is taken.
// `Error::Io` on the parent when none can be made.
std::expected<std::filesystem::path, errors::Error> create_folder(const std::filesystem::path& parent,
                                                                  std::string_view prefix, std::string_view suffix);

// The entry name the archive would have inside the packed folder, when it
// lies there (so a pack or an export never takes in its own output).
std::optional<std::string> self_entry_name(const std::filesystem::path& folder, const std::filesystem::path& output,
                                           const std::filesystem::path& archive);

// The filter of an archive written beside (or inside) the folder it packs:
// leaves out the archive's own entry and every file whose name starts with
// the temporary prefix.
archive::EntryFilter output_filter(std::optional<std::string> self_name, std::string_view temp_prefix);

}  // namespace kpm_core::temp_name
