/*
 * Fills the spawn options from a resolved launch and passes on the result of platform::spawn
 * unchanged.
 */
#include "game/spawn.hpp"

#include <system_error>

#include "orvane-ipc/channel.hpp"

namespace orvane::game {

std::expected<platform::Child, platform::SpawnError> spawn_game_process(
    const std::filesystem::path& executable, const std::vector<std::string>& args,
    const std::map<std::string, std::string>& env, const std::filesystem::path& working_dir,
    const orvane_ipc::channel::ChildChannel* channel) {
  platform::SpawnOptions options;
  std::error_code ec;
  options.program = executable.is_absolute() ? executable : std::filesystem::absolute(executable, ec);
  // The path is used as given when it could not be made absolute; `ec` stays clear for one that
  // already was.
  if (ec) options.program = executable;
  options.args = args;
  for (const auto& [name, value] : env) options.env.emplace(name, value);
  options.cwd = working_dir;
  if (channel) options.inherit_fds = channel->child_fds();
  return platform::spawn(options);
}

}  // namespace orvane::game
