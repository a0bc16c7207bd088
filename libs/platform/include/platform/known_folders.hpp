#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The user's folders, resolved from the environment at each call so that a
// test's temporary HOME and XDG variables take effect.
enum class KnownFolder {
  Home,          // $HOME
  Desktop,       // XDG_DESKTOP_DIR from user-dirs.dirs, else ~/Desktop
  Applications,  // ${XDG_DATA_HOME:-~/.local/share}/applications (the start menu)
  Autostart,     // ${XDG_CONFIG_HOME:-~/.config}/autostart
  DataHome,      // ${XDG_DATA_HOME:-~/.local/share}
  StateHome,     // ${XDG_STATE_HOME:-~/.local/state}
  ConfigHome,    // ${XDG_CONFIG_HOME:-~/.config}
  CacheHome,     // ${XDG_CACHE_HOME:-~/.cache}
  Runtime,       // $XDG_RUNTIME_DIR, else a private folder under /tmp
  // The user's folders that user-dirs.dirs names (XDG_DOCUMENTS_DIR, ...);
  // none when the file has no entry for it.
  Documents,
  Downloads,
  Pictures,
  Videos,
  Music,
  Public,
};

// None only when HOME is unset (or not absolute) and the folder needs it.
std::optional<std::filesystem::path> known_folder(KnownFolder which);

}  // namespace platform
