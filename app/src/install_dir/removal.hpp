#pragma once
// Removing a game folder so that no moment leaves a startable half: the
// folder is first renamed aside ("<folder>.kxremoving") and removed there;
// where it cannot be renamed it is marked as under update first. A removal
// killed midway leaves the folder gone (or marked), and the next removal
// finishes what is left aside.

#include <expected>
#include <filesystem>

#include "kdist-core/error.hpp"

namespace orvane::install_dir {

std::filesystem::path removal_aside(const std::filesystem::path& folder);

// Blocking. A folder that is gone, with nothing left aside, is success.
std::expected<void, kdist_core::DistError> remove_game_folder(const std::filesystem::path& folder);

}  // namespace orvane::install_dir
