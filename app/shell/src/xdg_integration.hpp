#pragma once
// The launcher's place on an XDG desktop: its desktop entry as the handler
// of its URL schemes (with the user's default in mimeapps.list), and its
// autostart entry.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.hpp"

namespace shell::xdg {

// Letters, digits, "+", "-" and ".", starting with a letter.
bool valid_scheme(std::string_view scheme);

// Writes the desktop entry that hands links of `schemes` to this executable
// and makes it the user's default handler of `scheme`.
std::expected<void, std::string> register_scheme_handler(const Identity& identity,
                                                         const std::vector<std::string>& schemes,
                                                         std::string_view scheme);
// True when the user's default handler of `scheme` is our desktop entry, and
// that entry still starts this executable and lists the scheme.
bool is_scheme_handler(const Identity& identity, std::string_view scheme);

std::expected<void, std::string> write_autostart_entry(const Identity& identity);
std::expected<void, std::string> remove_autostart_entry(const Identity& identity);
bool has_autostart_entry(const Identity& identity);

}  // namespace shell::xdg
