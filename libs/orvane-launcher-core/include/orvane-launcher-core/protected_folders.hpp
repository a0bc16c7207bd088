#pragma once
// Folders no removal may take: "/", the home folder, the install root, the
// folder that holds state.json and the user data folder. Clearing the cache
// and removing a game's folder both ask here first, so a damaged setting or
// registry entry naming one of them (or a folder holding one) costs nothing.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane_launcher_core::protected_folders {

// The reason a refused removal gives.
inline constexpr std::string_view refusal_text = "refusing to remove a system, home or launcher folder";

// Whether removing `folder` would take a protected folder with it, as the
// paths are written or as their links resolve. A relative path counts as
// such: it would follow the working folder.
bool holds_protected_folder(const std::filesystem::path& folder);

// Whether the folder keyed `inner` is the one keyed `outer` or lies inside
// it, by whole components. Keys are `platform::path_key` texts (of the path
// as written, or of `project_delete::comparable_path`).
bool key_is_same_or_inside(std::string_view inner, std::string_view outer);

// The protected folders read once, for asking about many folders: each as
// written and as it resolves now.
class Kept {
 public:
  Kept();
  // Whether a folder is, or holds, one of them: `written` and `resolved` are
  // its keys as written and as resolved.
  bool held_by(std::string_view written, std::string_view resolved) const;

 private:
  std::vector<std::pair<std::string, std::string>> folders_;
};

}  // namespace orvane_launcher_core::protected_folders
