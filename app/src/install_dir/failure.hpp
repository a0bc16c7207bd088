#pragma once
// Why a game may not have the folder a road asked for. The text is what the
// log and the page receive.

#include "core/error.hpp"

namespace orvane::install_dir {

enum class InstallDirFailure {
  bad_game_id,     // empty, blank, "." or "..": the id names no folder of its own
  not_own_folder,  // relative, or the default install folder or a folder holding it
  taken,           // another game's folder, inside or around one, or a protected folder
  busy,            // another job of the same game is under way: try again after it
};

using InstallDirError = core::Error<InstallDirFailure>;

}  // namespace orvane::install_dir
