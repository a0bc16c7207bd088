#pragma once
// One shortcut file: its name, its content, the ownership test and deletion.
// A shortcut is a desktop entry that hands the game's launch link to the
// launcher. A file is ours when one of its lines is the launch-link key and
// the game's link; the Internet Shortcut files of earlier versions
// ("<name>.url") are ours by their line "URL=" and the link.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::shortcuts {

// The display name without control characters and the nine characters
// Windows forbids in file names (`<>:"/\|?*`); nothing else changes. Not
// trimmed.
std::string sanitize_file_name(std::string_view name);

// "<name>.desktop" from the display name, else from the game id, both
// sanitised and trimmed. None when both leave nothing, or the id holds a
// control character (the link would break the file's lines): that game gets
// no shortcut.
std::optional<std::string> file_name_for(std::string_view display_name, std::string_view game_id);

// The name an earlier version gave the same shortcut: "<name>.url".
std::string legacy_file_name(std::string_view file_name);

// The key of the line that proves a desktop entry ours.
inline constexpr std::string_view link_key = "X-Orvane-Launch-Link";

// "k-launcher://launch/<game id>", the id as it is.
std::string launch_link(std::string_view game_id);

// The desktop entry: an application named after the game, with the
// launcher's icon, whose Exec line starts `launcher` with the link (or hands
// the link to the desktop's handler when the launcher's path is unknown).
std::string file_content(std::string_view display_name, std::string_view link, std::string_view launcher);

// The bytes of a regular file; none for anything else (a link, a FIFO, a
// folder), checked without following links and without blocking on opening.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

// Yes when `path` is a regular file of valid UTF-8 with a line, trimmed and
// without its CR, that is exactly the link key, "=" and the link, or
// "URL=" + link (an earlier version's file).
bool is_ours(const std::filesystem::path& path, std::string_view link);

// True when anything (a dangling link included) has this name.
bool something_at(const std::filesystem::path& path);

// Removes the file; a missing one is fine, another failure is logged.
void delete_file(const std::filesystem::path& path);

}  // namespace orvane::shortcuts
