#pragma once
// A store game's hold on its folder: taken before its launch is checked,
// kept while its process starts, and then, marked with that process, kept by
// the exit thread until the process ends. A move, a removal or an install of
// the game meanwhile is refused ("Wait for the launch of ...", or the words
// for a running game).

#include <filesystem>
#include <memory>

#include "install_dir/reservations.hpp"
#include "platform/process.hpp"

namespace orvane::game {

// The launch's hold, now the record of the started `child`.
std::shared_ptr<install_dir::Reservation> running_record(install_dir::Reservation hold, const platform::Child& child,
                                                         const std::filesystem::path& executable);

}  // namespace orvane::game
