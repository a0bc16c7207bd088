#pragma once
// The user's default URL-scheme handlers in an XDG mimeapps.list: the
// "x-scheme-handler/SCHEME=" lines of its "[Default Applications]" section.

#include <optional>
#include <string>
#include <string_view>

namespace shell::xdg {

// The handler the list names for `scheme`; none when it names none.
std::optional<std::string> default_handler(std::string_view list, std::string_view scheme);

// The list with `desktop_name` as the handler of `scheme`: its line rewritten
// where it stands, or added at the end of the section (and the section at
// the end of the list). Every other line stays as it was.
std::string with_default_handler(std::string_view list, std::string_view scheme, std::string_view desktop_name);

}  // namespace shell::xdg
