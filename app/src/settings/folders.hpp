#pragma once
// The default install folder and the UGC cache folder. Picking a folder for
// installs makes its OrvaneLibrary folder the default, unless the folder is
// that one already or is the current default. Clearing the cache removes the
// folder with everything in it and makes it again, but never a folder whose
// loss would take the system, the home folder or the launcher's own folders,
// nor one that is, holds or lies in a game's folder or a library
// (settings/cache_folder.hpp), which is refused when it is chosen too.

#include <filesystem>
#include <string>

#include "core/command.hpp"
#include "core/installed_store.hpp"
#include "settings/settings_view.hpp"

namespace orvane::settings {

inline constexpr std::string_view empty_install_dir_text = "Install directory cannot be empty";
inline constexpr std::string_view empty_ugc_dir_text = "UGC cache directory cannot be empty";

boost::asio::awaitable<std::optional<shell::CommandReply>> set_default_install_dir(SettingsParts parts,
                                                                                   std::string path);
boost::asio::awaitable<std::optional<shell::CommandReply>> proposed_install_dir(core::SettingsStore settings,
                                                                                core::InstalledStore installed,
                                                                                std::string app_id);
boost::asio::awaitable<std::optional<shell::CommandReply>> set_ugc_cache_dir(SettingsParts parts, std::string path);
boost::asio::awaitable<std::optional<shell::CommandReply>> clear_ugc_cache(SettingsParts parts);

}  // namespace orvane::settings
