/*
 * Finds or sets the default handler of a URL scheme in the text of a mimeapps list; no file is
 * read or written here. Both functions split the text into lines, look for the default
 * applications header by exact match, and stop at the next line that starts with a bracket.
 */
#include "shell/mimeapps_list.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace shell::xdg {
namespace {

constexpr std::string_view kDefaultApplications = "[Default Applications]";

std::string handler_key(std::string_view scheme) { return fmt::format("x-scheme-handler/{}=", scheme); }

// The lines without their "\n"; a last line without one still counts.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    // With no newline left, lf is npos and substr takes the rest, so "a\nb" and "a\nb\n" both give
    // "a" and "b".
    lines.emplace_back(text.substr(0, lf));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace

std::optional<std::string> default_handler(std::string_view list, std::string_view scheme) {
  const std::vector<std::string> lines = lines_of(list);
  const std::string key = handler_key(scheme);
  auto section = std::find(lines.begin(), lines.end(), kDefaultApplications);
  if (section == lines.end()) return std::nullopt;
  for (auto it = section + 1; it != lines.end() && !it->starts_with("["); ++it)
    if (it->starts_with(key)) return it->substr(key.size());
  return std::nullopt;
}

std::string with_default_handler(std::string_view list, std::string_view scheme, std::string_view desktop_name) {
  std::vector<std::string> lines = lines_of(list);
  const std::string key = handler_key(scheme);
  const std::string wanted = key + std::string(desktop_name);
  auto section = std::find(lines.begin(), lines.end(), kDefaultApplications);
  if (section == lines.end()) {
    lines.emplace_back(kDefaultApplications);
    lines.push_back(wanted);
  } else {
    // The search stops at the next header, so the same key in another section stays untouched and
    // a new entry goes in as this section's last line.
    auto end = std::find_if(section + 1, lines.end(), [](const std::string& l) { return l.starts_with("["); });
    auto it = std::find_if(section + 1, end, [&](const std::string& l) { return l.starts_with(key); });
    if (it != end)
      *it = wanted;
    else
      lines.insert(end, wanted);
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace shell::xdg
