#pragma once

// The private temporary folder a template job works in, its failure as a
// kpm error.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "kpm-core/errors.hpp"
#include "platform/private_temp_dir.hpp"

namespace kpm_core {

inline std::expected<platform::PrivateTempDir, errors::Error> make_work_folder(std::string_view prefix) {
  auto made = platform::PrivateTempDir::create(prefix);
  if (!made) {
    std::error_code ignored;
    return std::unexpected(errors::Error::io(made.error(), std::filesystem::temp_directory_path(ignored)));
  }
  return std::move(*made);
}

}  // namespace kpm_core
