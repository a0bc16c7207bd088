#pragma once
// The folders the window shell keeps for this application, named by its
// identifier under the user's XDG folders.

#include <filesystem>
#include <vector>

namespace shell {

class Shell;

// Data (local data is the same folder here), configuration, cache and logs;
// a folder whose base cannot be found is left out, and all of them when the
// identifier is empty.
std::vector<std::filesystem::path> app_folders(const Shell& shell);

}  // namespace shell
