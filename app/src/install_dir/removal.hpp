#pragma once
// Removing a game folder so that no moment leaves a startable half: the
// folder is first renamed aside ("<folder>.kxremoving") and removed there;
// where it cannot be renamed it is marked as under update first. A removal
// killed midway leaves the folder gone (or marked), and the next removal
// finishes what is left aside. The owner counts the aside name as taken, and
// a removal's claim refuses an aside that is or holds another game's folder
// or the default one (install_dir/install_dir.hpp), so what is found there
// is a removal's leftovers.

#include <expected>
#include <filesystem>
#include <string>

#include "kdist-core/error.hpp"

namespace orvane::install_dir {

std::filesystem::path removal_aside(const std::filesystem::path& folder);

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
