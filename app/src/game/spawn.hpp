#pragma once
// Starting a game's process: the argument list as it is (no command-line
// text), our environment with the game's on top, its working folder, the
// standard streams inherited, and the session channel's two child ends
// under the numbers its argument names. An ELF program or a "#!" script
// starts; anything else is refused by the system.

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace orvane_ipc::channel {
class ChildChannel;
}

namespace orvane::game {

// A relative executable is taken from the launcher's working folder, where
// its presence was checked, not from the game's.
std::expected<platform::Child, platform::SpawnError> spawn_game_process(
    const std::filesystem::path& executable, const std::vector<std::string>& args,
    const std::map<std::string, std::string>& env, const std::filesystem::path& working_dir,
    const orvane_ipc::channel::ChildChannel* channel);

}  // namespace orvane::game
