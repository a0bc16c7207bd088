#include "install_dir/removal.hpp"

#include <system_error>

#include <fmt/format.h>

#include "install_dir/folder_rule.hpp"
#include "kdist-core/update/file_ops.hpp"
#include "kdist-core/update/state.hpp"
#include "platform/atomic_write.hpp"
#include "platform/read_file.hpp"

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

// The folder as its aside's name is made from it (no trailing separator).
fs::path named_folder(const fs::path& folder) {
  fs::path f = folder.lexically_normal();
  if (!f.has_filename() && f.has_relative_path()) f = f.parent_path();
  return f;
}

// The mark's text: the folder as the aside name was made from it.
std::string mark_text(const fs::path& folder) { return named_folder(folder).string(); }

}  // namespace

bool aside_is_ours(const fs::path& folder) {
  const fs::path aside = removal_aside(folder);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(aside, ec))) return false;
  const fs::path mark = aside / aside_mark_name;
  if (!fs::is_regular_file(fs::symlink_status(mark, ec))) return false;
  auto text = platform::read_file(mark);
  return text && *text == mark_text(folder);
}

fs::path removal_aside(const fs::path& folder) {
  fs::path f = named_folder(folder);
  // No game id names a folder with a dot in it, so this is never a game's.
  f += ".kxremoving";
  return f;
}

std::expected<void, RemovalFailure> remove_game_folder(const fs::path& folder) {
  const fs::path aside = removal_aside(folder);
  if (aside_is_ours(folder)) {
    if (auto left = remove_at(aside); !left) return left;
  }
  if (!seen(folder)) return {};
  // From here on the game does not start: what stays after a kill is marked
  // as under update, wherever it is.
  (void)kc::update::mark_update_under_way(folder);
  // Marked as ours before the rename, so whatever the rename leaves aside is
  // known as ours after a kill; a folder of that name that is not ours stays,
  // and this folder is then removed in place (as on another disk or a mount
  // point).
  if (!seen(aside) && platform::atomic_write(folder / aside_mark_name, mark_text(folder))) {
    std::error_code ec;
    fs::rename(folder, aside, ec);
    if (!ec) return remove_at(aside);
  }
  return remove_at(folder);
}

std::string with_leftovers(const fs::path& folder, const RemovalFailure& failure, std::string cause) {
  if (failure.leftovers == folder) return cause;
  return fmt::format("{}; what is left is in {}", cause, display_path(failure.leftovers));
}

}  // namespace orvane::install_dir
