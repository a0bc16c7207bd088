#pragma once
// Whether SteamVR's or Steam's own programs run, told from the folder their
// executables lie in.

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace orvane::steamvr {

// True when a process whose image name is one of `names` (ASCII case
// ignored) runs from inside the folder, at any depth. False when the process
// list cannot be made.
bool process_runs_in(const std::filesystem::path& folder, std::initializer_list<std::string_view> names);

}  // namespace orvane::steamvr
