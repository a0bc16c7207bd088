/*
 * Joins two fixed names onto the home folder on each call, with nothing cached between calls.
 */
#include "accelerator/data_dir.hpp"

#include "kpm-core/config.hpp"

namespace orvane::accelerator {

std::expected<std::filesystem::path, std::string> data_dir() {
  auto home = kpm_core::config::home_dir();
  if (!home) return std::unexpected(home.error().message());
  return *home / "cache" / "accelerator";
}

}  // namespace orvane::accelerator
