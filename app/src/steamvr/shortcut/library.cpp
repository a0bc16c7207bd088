/*
 * Brings Steam's shortcuts.vdf and the grid artwork beside it into line with two wanted entries,
 * user by user. A pass loads the file into a VdfMap, edits that map in memory, writes it back if
 * the bytes differ, then writes the wanted images and deletes those of stale app ids. Checking and
 * applying share update_shortcuts_vdf, whose write flag holds back the disk changes, so both reach
 * their answer by the same steps. Nothing here locks, so callers must not run two passes at once.
 */
#include "steamvr/shortcut/library.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <zlib.h>

#include "core/config.hpp"
#include "logging/logging.hpp"
#include "platform/atomic_write.hpp"
#include "platform/read_file.hpp"
#include "platform/steam_registry.hpp"
#include "records/utf8.hpp"
#include "steamvr/launch_link.hpp"
#include "steamvr/paths.hpp"
#include "steamvr/shortcut/artwork.hpp"
#include <base/ascii.hpp>
#include <base/number.hpp>

namespace orvane::steamvr::shortcut {

namespace stdfs = std::filesystem;

namespace {

constexpr std::uint32_t top_bit = 0x80000000u;
constexpr std::string_view file_name = "shortcuts.vdf";
constexpr std::string_view temp_name = "shortcuts.vdf.orvane-tmp";

// Linux paths are arbitrary bytes, so they become UTF-8 before being stored or logged.
// ShortcutEntry::make hashes this text, not the raw path.
std::string display(const stdfs::path& p) { return records::utf8_lossy(p.string()); }

bool is_dir(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_directory(p, ec);
}

// An empty path is refused first, since "" / "userdata" would be looked up relative to the working
// directory.
bool holds_userdata(const stdfs::path& p) { return !p.empty() && is_dir(p / "userdata"); }

// A key read as an unsigned decimal number: optional "+", digits, 64 bits.
std::optional<std::uint64_t> key_number(std::string_view key) {
  return base::parse_unsigned<std::uint64_t>(key, base::Plus::allowed);
}

std::string text_or_empty(const VdfMap& map, std::string_view name) {
  const auto* e = find(map, name);
  if (e == nullptr) return {};
  auto t = text_of(e->value);
  return t ? std::string(*t) : std::string();
}

std::string error_text(const stdfs::path& path, std::error_code ec) {
  return fmt::format("{}: {}", display(path), ec.message());
}

std::string write_error_text(const platform::AtomicWriteError& e) { return error_text(e.path, e.cause); }

// The first root entry `shortcuts` holding a map, appended when there is none.
VdfMap& shortcuts_map(VdfMap& root) {
  // A "shortcuts" entry of another type is passed over. The returned reference points into root,
  // so root must not gain or lose entries while it is in use.
  for (auto& e : root) {
    if (base::iequals(e.key, "shortcuts") && std::holds_alternative<VdfMap>(e.value)) return std::get<VdfMap>(e.value);
  }
  root.push_back({"shortcuts", VdfMap{}});
  return std::get<VdfMap>(root.back().value);
}

// The smallest non-negative integer that is not exactly a remaining key.
std::string free_key(const VdfMap& map) {
  // Ends because a map of n entries can block at most n candidates. Keys 0, 1 and 3 give 2; a key
  // spelled "00" does not block 0.
  for (std::uint64_t n = 0;; ++n) {
    const std::string k = std::to_string(n);
    if (std::none_of(map.begin(), map.end(), [&](const VdfEntry& e) { return e.key == k; })) return k;
  }
}

// Places the entry before the first numeric key above its own: key 2 goes between 1 and 3.
// Non-numeric keys are skipped, and without a larger key the entry goes last.
void insert_in_order(VdfMap& map, VdfEntry entry) {
  const auto mine = key_number(entry.key);
  auto at = map.end();
  if (mine) {
    at = std::find_if(map.begin(), map.end(), [&](const VdfEntry& e) {
      auto n = key_number(e.key);
      return n && *n > *mine;
    });
  }
  map.insert(at, std::move(entry));
}

}  // namespace

std::uint32_t crc32_of(std::string_view bytes) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  return static_cast<std::uint32_t>(crc);
}

// The quotes are part of the hashed text, so exe must be complete before the app id is computed.
// Setting the top bit turns a CRC of 0x12345678 into 0x92345678. The id depends on path and name,
// so a moved executable normally gets another one.
ShortcutEntry ShortcutEntry::make(const stdfs::path& executable, std::string app_name, std::string mode, bool openvr) {
  ShortcutEntry e;
  e.exe = "\"" + display(executable) + "\"";
  e.exe_file_name = display(executable.filename());
  if (executable.has_parent_path()) e.start_dir = "\"" + display(executable.parent_path()) + "\"";
  e.app_name = std::move(app_name);
  e.mode = std::move(mode);
  e.appid = crc32_of(e.exe + e.app_name) | top_bit;
  e.openvr = openvr;
  return e;
}

std::string ShortcutEntry::launch_options() const {
  return fmt::format("{}://launch/{}?mode={}", launch_link_scheme, config::builtin::game_id, mode);
}

// Compares the name and the last path component without regard to case, so a quoted
// "/old/place/app" matches an executable now at /new/app. An entry lacking either field as valid
// text is not ours and is left alone.
bool ShortcutEntry::matches(const VdfValue& entry) const {
  const auto* map = std::get_if<VdfMap>(&entry);
  if (map == nullptr || exe_file_name.empty()) return false;
  const auto* name = find(*map, "AppName");
  const auto* exe_entry = find(*map, "Exe");
  if (name == nullptr || exe_entry == nullptr) return false;
  auto name_text = text_of(name->value);
  auto exe_text = text_of(exe_entry->value);
  if (!name_text || !exe_text || !base::iequals(*name_text, app_name)) return false;
  std::string_view path = *exe_text;
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  const std::string last = stdfs::path(std::string(path)).filename().string();
  return !last.empty() && base::iequals(last, exe_file_name);
}

// Fields not named here are left as they stand, and rewriting an entry that is already up to date
// gives the same bytes, which lets save_library see no change.
void ShortcutEntry::write(VdfValue& entry, std::string_view icon) const {
  if (!std::holds_alternative<VdfMap>(entry)) entry = VdfMap{};
  auto& map = std::get<VdfMap>(entry);
  set(map, "appid", static_cast<std::int32_t>(appid));
  set(map, "AppName", app_name);
  set(map, "Exe", exe);
  set(map, "StartDir", start_dir);
  set(map, "icon", std::string(icon));
  set(map, "LaunchOptions", launch_options());
  set(map, "IsHidden", std::int32_t{0});
  set(map, "AllowDesktopConfig", std::int32_t{1});
  set(map, "AllowOverlay", std::int32_t{1});
  set(map, "OpenVR", std::int32_t{openvr ? 1 : 0});
  // From here on a stored value wins, so a play time or tags recorded earlier are kept; the
  // defaults serve new entries.
  set_if_missing(map, "ShortcutPath", std::string());
  set_if_missing(map, "Devkit", std::int32_t{0});
  set_if_missing(map, "DevkitGameID", std::string());
  set_if_missing(map, "DevkitOverrideAppID", std::int32_t{0});
  set_if_missing(map, "LastPlayTime", std::int32_t{0});
  set_if_missing(map, "FlatpakAppID", std::string());
  set_if_missing(map, "sortas", std::string());
  set_if_missing(map, "tags", VdfMap{});
}

// matches compares these names, so changing one would leave entries with the old name in the
// libraries and add new ones beside them.
std::array<ShortcutEntry, 2> wanted_entries(const stdfs::path& executable) {
  return {ShortcutEntry::make(executable, "TOLMEK", "vr", true),
          ShortcutEntry::make(executable, "TOLMEK Desktop", "desktop", false)};
}

std::expected<stdfs::path, std::string> own_executable() {
  std::error_code ec;
  auto p = stdfs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return p;
}

std::optional<stdfs::path> steam_root() {
  if (auto path = platform::SteamRegistry::steam_path(); path && holds_userdata(*path)) return path;
  if (auto configs = openvr_paths("config")) {
    for (const auto& c : *configs) {
      // The root folder is its own parent, so the inequality rules out "/" as a configuration
      // folder.
      if (c.has_parent_path() && c.parent_path() != c && holds_userdata(c.parent_path())) return c.parent_path();
    }
  }
  return std::nullopt;
}

std::vector<stdfs::path> user_config_dirs(const stdfs::path& steam) {
  std::vector<stdfs::path> out;
  std::error_code ec;
  stdfs::directory_iterator it(steam / "userdata", ec);
  if (ec) return out;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.empty() || name == "0" ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    // An account without a config folder is skipped, so a pass does not create one.
    if (is_dir(it->path() / "config")) out.push_back(it->path() / "config");
  }
  return out;
}

std::vector<std::uint32_t> stale_appids(const std::vector<VdfValue>& matching, const ShortcutEntry& wanted,
                                        bool adding) {
  std::vector<std::uint32_t> out;
  for (const auto& value : matching) {
    const auto* map = std::get_if<VdfMap>(&value);
    std::uint32_t appid = 0;
    const VdfEntry* stored = map != nullptr ? find(*map, "appid") : nullptr;
    if (stored != nullptr && std::holds_alternative<std::int32_t>(stored->value)) {
      // The file holds app ids as signed 32-bit numbers: 0x80000001 is stored as -2147483647, and
      // the cast brings it back.
      appid = static_cast<std::uint32_t>(std::get<std::int32_t>(stored->value));
    } else {
      // Without a stored id, it is derived the way make does it, from the entry's own text, with
      // the quotes around Exe included.
      const std::string exe = map != nullptr ? text_or_empty(*map, "Exe") : std::string();
      const std::string name = map != nullptr ? text_or_empty(*map, "AppName") : std::string();
      appid = crc32_of(exe + name) | top_bit;
    }
    // When adding, an id equal to the wanted one keeps its artwork, because save_artwork fills
    // those same files.
    if (!adding || appid != wanted.appid) out.push_back(appid);
  }
  return out;
}

namespace {

// What shortcuts.vdf holds now: its entries and its bytes (none when there
// is no file yet).
struct StoredLibrary {
  VdfMap root;
  // Compared with the rewritten bytes in save_library; without them the library counts as changed.
  std::optional<std::string> bytes;
};

// The stored library; nullopt when there is none and none is wanted.
std::expected<std::optional<StoredLibrary>, std::string> read_library(const stdfs::path& path, bool enabled) {
  auto read = platform::read_file(path);
  if (!read) {
    // A missing file may stand for an empty library. Another read error has to stop the pass, or
    // the user's existing shortcuts would be replaced by ours alone.
    if (read.error() != std::errc::no_such_file_or_directory) return std::unexpected(error_text(path, read.error()));
    if (!enabled) return std::nullopt;
    return StoredLibrary{};
  }
  auto parsed = parse_vdf(*read);
  if (!parsed) return std::unexpected(std::string(not_readable_text));
  return StoredLibrary{std::move(*parsed), std::move(*read)};
}

// Puts each wanted entry in place (or takes ours out when off); the app ids
// whose artwork is no longer wanted.
std::vector<std::uint32_t> place_entries(VdfMap& shortcuts, const std::array<ShortcutEntry, 2>& entries,
                                         const stdfs::path& grid, bool enabled) {
  std::vector<std::uint32_t> stale;
  for (const auto& wanted : entries) {
    // The first entry that is ours stays where it stands, so a second pass
    // changes nothing; its repeats go, and so does it when we are off.
    std::vector<VdfValue> matched_values;
    // Index of the entry that stays. Erasures happen behind it, so it remains valid: with matches
    // at 1, 3 and 4, 1 is kept, 3 is erased, and the old 4, now at 3, goes next.
    std::optional<std::size_t> kept;
    for (std::size_t i = 0; i < shortcuts.size();) {
      if (!wanted.matches(shortcuts[i].value)) {
        ++i;
        continue;
      }
      // Copied before the write below replaces the app id, since stale_appids needs the old one.
      matched_values.push_back(shortcuts[i].value);
      if (enabled && !kept) {
        kept = i++;
      } else {
        shortcuts.erase(shortcuts.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    const auto gone = stale_appids(matched_values, wanted, enabled);
    stale.insert(stale.end(), gone.begin(), gone.end());

    if (enabled) {
      // Image 4 of grid_images supplies the path written to the icon field, so that list's order
      // matters here.
      const std::string hero = display(grid_images(grid, wanted.appid)[4].path);
      if (kept) {
        wanted.write(shortcuts[*kept].value, hero);
      } else {
        VdfEntry entry{free_key(shortcuts), VdfMap{}};
        wanted.write(entry.value, hero);
        insert_in_order(shortcuts, std::move(entry));
      }
    } else {
      // Removal covers the wanted id too, so its artwork goes even if no entry was found.
      stale.push_back(wanted.appid);
    }
  }
  return stale;
}

// Whether the file changes; written when asked.
std::expected<bool, std::string> save_library(const stdfs::path& config, const StoredLibrary& library, bool enabled,
                                              bool write) {
  const std::string new_bytes = write_vdf(library.root);
  const bool changed = !library.bytes || *library.bytes != new_bytes;
  if (changed && write) {
    platform::AtomicWriteOptions how;
    how.temp_path = config / temp_name;
    how.mode_policy = platform::AtomicWriteOptions::ModePolicy::keep_existing;
    if (auto w = platform::atomic_write(config / file_name, new_bytes, how); !w) {
      return std::unexpected(write_error_text(w.error()));
    }
    LOG_INFO(log_target, "steam: updated the library shortcuts", {{"enabled", enabled}, {"user", display(config)}});
  }
  return changed;
}

// Whether any of the entries' artwork differs from ours; written when asked.
std::expected<bool, std::string> save_artwork(const stdfs::path& grid, const std::array<ShortcutEntry, 2>& entries,
                                              bool write) {
  bool changed = false;
  for (const auto& wanted : entries) {
    for (const auto& image : grid_images(grid, wanted.appid)) {
      auto existing = platform::read_file(image.path);
      // An image that cannot be read counts as different and is written anew.
      if (existing && *existing == image.bytes) continue;
      changed = true;
      if (!write) continue;
      std::error_code ec;
      stdfs::create_directories(grid, ec);
      if (ec) return std::unexpected(error_text(grid, ec));
      platform::AtomicWriteOptions how;
      how.temp_prefix = ".orvane-tmp-";
      if (auto w = platform::atomic_write(image.path, image.bytes, how); !w) {
        return std::unexpected(write_error_text(w.error()));
      }
    }
  }
  return changed;
}

// Whether artwork of the stale app ids is there; removed when asked (a file
// that will not go is logged and left).
bool remove_stale_artwork(const stdfs::path& grid, const std::vector<std::uint32_t>& stale, bool write) {
  bool changed = false;
  for (const auto appid : stale) {
    const auto names = grid_image_names(grid, appid);
    // symlink_status looks at the link itself, so a dangling link counts as present and is deleted
    // as well.
    const bool any = std::any_of(names.begin(), names.end(), [](const stdfs::path& p) {
      std::error_code ec;
      return stdfs::symlink_status(p, ec).type() != stdfs::file_type::not_found && !ec;
    });
    if (!any) continue;
    changed = true;
    if (!write) continue;
    for (const auto& p : names) {
      std::error_code ec;
      // remove returns false without an error for a missing file, so names that were not there
      // stay out of the log.
      if (!stdfs::remove(p, ec) && ec && ec != std::errc::no_such_file_or_directory) {
        LOG_WARN(log_target, "steam: could not delete", {{"error", ec.message()}, {"path", display(p)}});
      }
    }
  }
  return changed;
}

}  // namespace

std::expected<bool, std::string> update_shortcuts_vdf(const stdfs::path& config,
                                                      const std::array<ShortcutEntry, 2>& entries, bool enabled,
                                                      bool write) {
  auto read = read_library(config / file_name, enabled);
  if (!read) return std::unexpected(std::move(read.error()));
  // No file and none wanted: the pass ends here, before the artwork is looked at.
  if (!*read) return false;
  StoredLibrary& library = **read;
  const auto grid = config / "grid";
  // Edits the map inside library. The stale images are deleted last, so a failure to write the
  // file or the new artwork leaves the old images in place.
  const std::vector<std::uint32_t> stale = place_entries(shortcuts_map(library.root), entries, grid, enabled);

  auto saved = save_library(config, library, enabled, write);
  if (!saved) return std::unexpected(std::move(saved.error()));
  bool changed = *saved;
  if (enabled) {
    auto artwork = save_artwork(grid, entries, write);
    if (!artwork) return std::unexpected(std::move(artwork.error()));
    changed = *artwork || changed;
  }
  // The call stands before the ||; the other way round, a changed file would skip the deletion.
  changed = remove_stale_artwork(grid, stale, write) || changed;
  return changed;
}

std::size_t apply_all_users(const stdfs::path& steam, bool enabled, const stdfs::path& executable) {
  const auto entries = wanted_entries(executable);
  std::size_t failed = 0;
  for (const auto& config : user_config_dirs(steam)) {
    // One user's failure is counted and the loop goes on, so the others are still updated.
    if (auto r = update_shortcuts_vdf(config, entries, enabled, true); !r) {
      LOG_WARN(log_target, "steam: could not update the library shortcut",
               {{"error", r.error()}, {"user", display(config)}});
      ++failed;
    }
  }
  return failed;
}

std::size_t apply_all_users(const stdfs::path& steam, bool enabled) {
  auto exe = own_executable();
  if (!exe) {
    LOG_WARN(log_target, "steam: could not find the launcher's own path", {{"error", exe.error()}});
    // No user was tried, but a nonzero count lets the caller see the failure.
    return 1;
  }
  return apply_all_users(steam, enabled, *exe);
}

bool library_shortcut_in_place(const stdfs::path& steam, bool enabled, const stdfs::path& executable) {
  const auto entries = wanted_entries(executable);
  for (const auto& config : user_config_dirs(steam)) {
    auto r = update_shortcuts_vdf(config, entries, enabled, false);
    // A failed check counts as not in place; with no user folders the answer is true.
    if (!r || *r) return false;
  }
  return true;
}

bool library_shortcut_in_place(const stdfs::path& steam, bool enabled) {
  auto exe = own_executable();
  if (!exe) return false;
  return library_shortcut_in_place(steam, enabled, *exe);
}

}  // namespace orvane::steamvr::shortcut
