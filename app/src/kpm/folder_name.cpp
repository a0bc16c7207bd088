/*
 * Walks the components and keeps the last that is neither empty nor ".", so "/p/Game/." also gives
 * "Game".
 */
#include "kpm/folder_name.hpp"

#include "kpm-core/errors.hpp"

namespace orvane::kpm {

std::optional<std::string> folder_name(const std::filesystem::path& path) {
  std::optional<std::filesystem::path> last;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (!last || *last == ".." || *last == path.root_directory()) return std::nullopt;
  return kpm_core::errors::display_path(*last);
}

}  // namespace orvane::kpm
