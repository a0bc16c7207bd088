#pragma once
// Desktop entries (the freedesktop.org Desktop Entry format): the Exec key
// and string values, written so that every launcher of entries reads them,
// the simplest ones included.

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One argument of an Exec line: as it is when it holds no reserved
// character, else in double quotes with `"`, `` ` ``, `$` and `\` escaped;
// a literal `%` is doubled either way.
std::string desktop_exec_argument(std::string_view arg);

// The value of an Exec key: the arguments in turn, then the field codes
// (such as "%u") as they are, escaped once more as a string value.
std::string desktop_exec_value(const std::vector<std::string>& args, std::string_view field_codes = {});

// A string value (Name=, Comment=, ...): backslash, newline, tab and
// carriage return escaped.
std::string desktop_string_value(std::string_view text);

}  // namespace shell
