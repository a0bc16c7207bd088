/*
 * Writes command lines for desktop entries in two layers: each argument is quoted first, then the
 * joined line is escaped as a string value.
 */
#include "shell/desktop_entry.hpp"

namespace shell {

namespace {

// The characters that make an Exec argument need quotes.
bool reserved(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '"':
    case '\'':
    case '\\':
    case '>':
    case '<':
    case '~':
    case '|':
    case '&':
    case ';':
    case '$':
    case '*':
    case '?':
    case '#':
    case '(':
    case ')':
    case '`': return true;
    default: return false;
  }
}

}  // namespace

std::string desktop_exec_argument(std::string_view arg) {
  // An empty argument has to be quoted, or it would vanish from the line.
  bool quote = arg.empty();
  for (char c : arg) quote = quote || reserved(c);
  std::string out;
  if (quote) out.push_back('"');
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
    // Doubled with or without quotes, since a single percent sign begins a field code.
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  if (quote) out.push_back('"');
  return out;
}

std::string desktop_string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string desktop_exec_value(const std::vector<std::string>& args, std::string_view field_codes) {
  std::string line;
  for (const auto& a : args) {
    if (!line.empty()) line.push_back(' ');
    line += desktop_exec_argument(a);
  }
  if (!field_codes.empty()) {
    if (!line.empty()) line.push_back(' ');
    // Added without quoting, so that the launcher still expands a code such as %u.
    line += field_codes;
  }
  // Must come last: a$b is first quoted as "a\$b", and this step then doubles its backslash.
  return desktop_string_value(line);
}

}  // namespace shell
