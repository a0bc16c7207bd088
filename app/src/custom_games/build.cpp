/*
 * Turns what the user entered for a custom game into a CustomGame, or into a text saying why it
 * cannot be. The checks run in order and the first failure is returned; the id is stored as the
 * caller gave it.
 */
#include "custom_games/build.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "records/utf8.hpp"

namespace orvane::custom_games {

namespace {

namespace fs = std::filesystem;

std::string trimmed(std::string_view text) { return std::string(records::trim_white_space(text)); }

// The file name without its last extension, as text; the default without one.
std::string name_from(const fs::path& executable) {
  // A path ending in a slash has an empty file name and gets the default; "/games/run.tar.gz"
  // gives "run.tar".
  const fs::path file = executable.filename();
  if (file.empty() || file == "." || file == "..") return std::string(default_name);
  const std::string stem = records::utf8_lossy(file.stem().native());
  return stem.empty() ? std::string(default_name) : stem;
}

}  // namespace

std::expected<CustomGame, std::string> build_custom_game(const boundary::CustomGameInput& input, std::string id) {
  const std::string executable = trimmed(input.executable);
  if (executable.empty()) return std::unexpected(std::string(no_executable_text));
  if (!executable.starts_with('/')) return std::unexpected(fmt::format("{} is not an absolute path", executable));
  std::error_code ec;
  // With an error code the check does not throw: a folder or an unreadable path gets the same
  // answer as a missing file.
  if (!fs::is_regular_file(executable, ec)) return std::unexpected(fmt::format("{} does not exist", executable));

  CustomGame game;
  game.id = std::move(id);
  game.executable = executable;
  game.name = trimmed(input.name);
  if (game.name.empty()) game.name = name_from(game.executable);

  if (input.working_dir) {
    const std::string folder = trimmed(*input.working_dir);
    // A blank folder counts as none given.
    if (!folder.empty()) {
      if (!fs::is_directory(folder, ec))
        return std::unexpected(fmt::format("Working directory {} does not exist", folder));
      game.working_dir = folder;
    }
  }
  for (const auto& arg : input.args) {
    std::string a = trimmed(arg);
    if (!a.empty()) game.args.push_back(std::move(a));
  }
  for (const auto& [key, value] : input.env) {
    // Only the test trims: a blank name is dropped, while other names and their values are stored
    // untrimmed, unlike the arguments above.
    if (!records::trim_white_space(key).empty()) game.env.emplace(key, value);
  }
  return game;
}

}  // namespace orvane::custom_games
