/*
 * Lists where file systems are mounted, from the kernel's mountinfo table. An empty list from
 * mount_points can also mean that the table could not be read.
 */
#include "platform/mounts.hpp"

#include <string>

#include "platform/read_file.hpp"

namespace platform {

namespace {

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// The kernel writes blank, tab, line feed and backslash as \ooo.
std::string unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // \040 becomes 0*64 + 4*8 + 0 = 32, a blank. A backslash without three octal digits after it
    // is kept as it is.
    if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) &&
        is_octal(field[i + 3])) {
      out.push_back(
          static_cast<char>((((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')) & 0xFF));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

}  // namespace

std::vector<std::filesystem::path> parse_mountinfo(std::string_view text) {
  std::vector<std::filesystem::path> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // id parent major:minor root mount-point ...
    std::string_view field;
    // After five rounds field holds the mount point: "29 1 8:2 / /home rw" gives /home. A line
    // with fewer fields leaves field empty and is skipped.
    for (int i = 0; i < 5; ++i) {
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      const auto sp = line.find(' ');
      field = line.substr(0, sp);
      line = sp == std::string_view::npos ? std::string_view{} : line.substr(sp);
      if (field.empty()) break;
    }
    if (field.empty()) continue;
    out.emplace_back(unescape(field));
  }
  return out;
}

std::vector<std::filesystem::path> mount_points() {
  auto text = read_file("/proc/self/mountinfo");
  if (!text) return {};
  return parse_mountinfo(*text);
}

}  // namespace platform
