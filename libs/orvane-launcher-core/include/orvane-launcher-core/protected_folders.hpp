#pragma once
// Folders no removal may take: "/", the home folder, the install root and
// the user data folder. Clearing the cache and removing a game's folder both
// ask here first, so a damaged setting or registry entry naming one of them
// (or a folder holding one) costs nothing.

#include <filesystem>
#include <string_view>

namespace orvane_launcher_core::protected_folders {

// The reason a refused removal gives.
inline constexpr std::string_view refusal_text = "refusing to remove a system, home or launcher folder";

// Whether removing `folder` would take a protected folder with it, as the
// paths are written or as their links resolve. A relative path counts as
// such: it would follow the working folder.
bool holds_protected_folder(const std::filesystem::path& folder);

}  // namespace orvane_launcher_core::protected_folders
