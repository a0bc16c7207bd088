#include "install_dir/removal.hpp"

#include <system_error>

#include <fmt/format.h>

#include "install_dir/folder_rule.hpp"
#include "kdist-core/update/file_ops.hpp"
#include "kdist-core/update/state.hpp"

namespace orvane::install_dir {

namespace fs = std::filesystem;
namespace kc = kdist_core;

namespace {

bool seen(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::expected<void, RemovalFailure> remove_at(const fs::path& where) {
  if (auto removed = kc::update::remove_install_dir(where); !removed)
    return std::unexpected(RemovalFailure{std::move(removed.error()), where});
  return {};
}

}  // namespace

fs::path removal_aside(const fs::path& folder) {
  fs::path f = folder.lexically_normal();
  if (!f.has_filename() && f.has_relative_path()) f = f.parent_path();
  // No game id names a folder with a dot in it, so this is never a game's.
  f += ".kxremoving";
  return f;
}

std::expected<void, RemovalFailure> remove_game_folder(const fs::path& folder) {
  const fs::path aside = removal_aside(folder);
  if (seen(aside)) {
    if (auto left = remove_at(aside); !left) return left;
  }
  if (!seen(folder)) return {};
  std::error_code ec;
  fs::rename(folder, aside, ec);
  if (!ec) return remove_at(aside);
  // Another disk or a mount point: the mark keeps it from starting while it goes.
  (void)kc::update::mark_update_under_way(folder);
  return remove_at(folder);
}

std::string with_leftovers(const fs::path& folder, const RemovalFailure& failure, std::string cause) {
  if (failure.leftovers == folder) return cause;
  return fmt::format("{}; what is left is in {}", cause, display_path(failure.leftovers));
}

}  // namespace orvane::install_dir
