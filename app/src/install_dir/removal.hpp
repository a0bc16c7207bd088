#pragma once
// Removing a game folder so that no moment leaves a startable half: the
// folder is first marked as set aside by us (a file naming the folder,
// flushed), then renamed aside ("<folder>.kxremoving") and removed there;
// where it cannot be renamed, or a folder of that name is there already, it
// is marked as under update and removed in place. A removal killed midway
// leaves the folder gone (or marked), and the next removal finishes what it
// left aside: only a folder of that name that carries the mark for this
// folder, so a user's folder that merely has the name is never touched. The
// owner counts the aside name as taken, and a removal's claim refuses a
// marked aside that is or holds another game's folder or the default one
// (install_dir/install_dir.hpp).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kdist-core/error.hpp"

namespace orvane::install_dir {

std::filesystem::path removal_aside(const std::filesystem::path& folder);

// The file inside an aside that says a removal of `folder` put it there.
inline constexpr std::string_view aside_mark_name = ".kxremoving-of";

// What lies at `folder`'s aside is a real folder with our mark for `folder`.
bool aside_is_ours(const std::filesystem::path& folder);

struct RemovalFailure {
  kdist_core::DistError error;
  std::filesystem::path leftovers;  // where what could not be removed stays
};

// Blocking. A folder that is gone, with nothing left aside, is success.
std::expected<void, RemovalFailure> remove_game_folder(const std::filesystem::path& folder);

// `cause` for a failure to remove `folder`, naming where the rest is when it
// is not in the folder itself.
std::string with_leftovers(const std::filesystem::path& folder, const RemovalFailure& failure, std::string cause);

}  // namespace orvane::install_dir
