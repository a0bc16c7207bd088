#pragma once
// Where each kind of game shortcut goes.

#include <filesystem>
#include <string_view>
#include <vector>

namespace orvane::shortcuts {

inline constexpr std::string_view log_target = "orvane_launcher::shortcuts";

// Always handled in this order.
enum class Kind { desktop, start_menu };

// The applications-menu sub-folder our menu shortcuts live in.
inline constexpr std::string_view menu_folder_name = "Orvane";

struct KindFolder {
  Kind kind;
  std::filesystem::path folder;  // where the files of this kind are placed
};

// The kinds whose folder was found, in kind order. The desktop counts only
// when it exists (we never make one); the menu's "Orvane" folder is made
// when the first shortcut is written into it.
std::vector<KindFolder> folders();

}  // namespace orvane::shortcuts
