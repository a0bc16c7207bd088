/*
 * Chooses the icon source by falling back: profile_executable takes a candidate from the cached
 * launch configuration, icon_path accepts it only if it is a regular file on disk, and otherwise
 * turns to the launcher's own executable.
 */
#include "shortcuts/icon.hpp"

#include <optional>
#include <system_error>

#include "game/launch.hpp"
#include "orvane-launcher-core/game.hpp"
#include "records/utf8.hpp"
#include "steamvr/shortcut/library.hpp"

namespace fs = std::filesystem;
namespace core = orvane_launcher_core;

namespace orvane::shortcuts {

namespace {

// Later profiles are not looked at, even when the first one's file is gone.
std::optional<fs::path> profile_executable(const fs::path& install_dir, std::string_view game_id) {
  const auto config = core::game::load_launch_config(install_dir, kdist_core::Platform::Windows, game_id);
  for (const auto& profile : config.launch) {
    if (profile.platform != kdist_core::Platform::Windows || !profile.executable) continue;
    // A blank entry such as "  " counts as unnamed, so the search moves on to the next profile.
    if (records::trim_white_space(*profile.executable).empty()) continue;
    const std::string exe =
        game::is_eac_launcher(*profile.executable) ? game::eac_game_executable(install_dir) : *profile.executable;
    return core::game::is_within(install_dir, exe);
  }
  return std::nullopt;
}

}  // namespace

std::string icon_path(const fs::path& install_dir, std::string_view game_id) {
  std::error_code ec;
  // A failed file check sets ec instead of throwing and leads to the fallback too.
  if (auto exe = profile_executable(install_dir, game_id); exe && fs::is_regular_file(*exe, ec))
    return records::utf8_lossy(exe->string());
  if (auto own = steamvr::shortcut::own_executable()) return records::utf8_lossy(own->string());
  return {};
}

}  // namespace orvane::shortcuts
