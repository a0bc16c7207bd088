#pragma once
// The VR game's two entries (VR and desktop) in every Steam user's library,
// with their artwork: finding Steam and its users, and the pass that puts the
// entries in place, takes them out, or only tells whether it would change
// anything. Blocking file work with no lock of its own: the Steam
// coordination serialises every caller.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "steamvr/shortcut/vdf.hpp"

namespace orvane::steamvr::shortcut {

inline constexpr std::string_view log_target = "orvane_launcher_lib::steamvr::shortcut";
inline constexpr std::string_view not_readable_text = "shortcuts.vdf is not binary VDF this can read; left alone";

struct ShortcutEntry {
  std::string exe;            // the executable's path in double quotes
  std::string exe_file_name;  // its last component; empty when it has none
  std::string start_dir;      // its folder in double quotes; empty without one
  std::string app_name;
  std::string mode;         // the launch link's mode
  std::uint32_t appid = 0;  // CRC-32 of exe then app_name, top bit set
  bool openvr = false;

  static ShortcutEntry make(const std::filesystem::path& executable, std::string app_name, std::string mode,
                            bool openvr);
  // Whether a library entry is this program's entry of that name (its
  // folder is not compared, so an earlier location still matches).
  bool matches(const VdfValue& entry) const;
  // Sets the entry's fields; a value that is not a map becomes one first.
  void write(VdfValue& entry, std::string_view icon) const;
  // "k-launcher://launch/<built-in game id>?mode=<mode>"
  std::string launch_options() const;
};

// The VR entry, then the desktop entry, for this executable.
std::array<ShortcutEntry, 2> wanted_entries(const std::filesystem::path& executable);

// The running executable (the target of /proc/self/exe).
std::expected<std::filesystem::path, std::string> own_executable();

// Steam's folder: SteamPath (or the ~/.steam/steam link) when it holds
// userdata, else the parent of a SteamVR configuration folder that does.
std::optional<std::filesystem::path> steam_root();

// userdata/<account>/config of every all-digit account other than "0", in listing order.
std::vector<std::filesystem::path> user_config_dirs(const std::filesystem::path& steam);

// The CRC-32 of the bytes (zlib's).
std::uint32_t crc32_of(std::string_view bytes);

// The appids whose artwork goes away: every match's when removing, else
// those that differ from the wanted entry's.
std::vector<std::uint32_t> stale_appids(const std::vector<VdfValue>& matching, const ShortcutEntry& wanted,
                                        bool adding);

// One user's pass: "changed" or the failure's text. With `write` false
// nothing is written and the answer says whether a writing pass would change
// anything.
std::expected<bool, std::string> update_shortcuts_vdf(const std::filesystem::path& config,
                                                      const std::array<ShortcutEntry, 2>& entries, bool enabled,
                                                      bool write);

// Every user, writing; the number of users whose pass failed.
std::size_t apply_all_users(const std::filesystem::path& steam, bool enabled);
std::size_t apply_all_users(const std::filesystem::path& steam, bool enabled, const std::filesystem::path& executable);
// Whether a writing pass would change nothing for any user. Never writes.
bool library_shortcut_in_place(const std::filesystem::path& steam, bool enabled);
bool library_shortcut_in_place(const std::filesystem::path& steam, bool enabled,
                               const std::filesystem::path& executable);

}  // namespace orvane::steamvr::shortcut
