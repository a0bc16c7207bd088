/*
 * Turns a game's id and name into a shortcut file and later recognises that file again.
 * file_name_for comes first, because it refuses ids whose link could not stand on one line;
 * launch_link and file_content then build the entry, and is_ours looks for the same link in what
 * read_regular_file returns. No state is kept between calls, so ownership rests on the file's own
 * bytes. Writing the file is left to the caller.
 */
#include "shortcuts/shortcut_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "logging/logging.hpp"
#include "platform/unique_fd.hpp"
#include "records/utf8.hpp"
#include "shell/desktop_entry.hpp"
#include "shortcuts/folders.hpp"

namespace orvane::shortcuts {

namespace {

constexpr std::string_view forbidden = "<>:\"/\\|?*";
constexpr std::string_view link_prefix = "k-launcher://launch/";
// The launcher's icon in the user's icon theme, installed by the window shell.
constexpr std::string_view launcher_icon_name = "com.orvane.launcher";

bool is_c0_or_del(unsigned char c) { return c < 0x20 || c == 0x7F; }
// U+0080..U+009F in UTF-8: C2 80..C2 9F.
bool is_c1_at(std::string_view s, std::size_t i) {
  // A byte from 80 to 9F counts only behind C2, since the same byte also occurs inside ordinary
  // characters. The length test covers a string that ends in C2.
  return static_cast<unsigned char>(s[i]) == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(s[i + 1]) <= 0x9F;
}

bool has_control_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (is_c0_or_del(static_cast<unsigned char>(s[i])) || is_c1_at(s, i)) return true;
  return false;
}

std::string trimmed_name(std::string_view text) {
  // Trimming comes second because removal can expose white space: "? Name" becomes " Name", then
  // "Name". The trimmed view points into a temporary, so it is copied within the same expression.
  return std::string(records::trim_white_space(sanitize_file_name(text)));
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (is_c0_or_del(c) || forbidden.find(name[i]) != std::string_view::npos) continue;
    if (is_c1_at(name, i)) {
      ++i;
      continue;
    }
    out.push_back(name[i]);
  }
  return out;
}

std::optional<std::string> file_name_for(std::string_view display_name, std::string_view game_id) {
  if (has_control_character(game_id)) return std::nullopt;
  std::string name = trimmed_name(display_name);
  // The id stands in only with the same characters gone: as it is it could
  // hold a "/" and place the file outside the folder.
  if (name.empty()) name = trimmed_name(game_id);
  if (name.empty()) return std::nullopt;
  return name + ".desktop";
}

std::string legacy_file_name(std::string_view file_name) {
  std::string_view stem = file_name;
  if (stem.ends_with(".desktop")) stem.remove_suffix(std::string_view(".desktop").size());
  return std::string(stem) + ".url";
}

std::string launch_link(std::string_view game_id) { return std::string(link_prefix) + std::string(game_id); }

std::string file_content(std::string_view display_name, std::string_view link, std::string_view launcher) {
  // The link is an argument of its own, so for the id "g 1" desktop_exec_value quotes it and the
  // space does not split it.
  const std::vector<std::string> exec = launcher.empty()
                                            ? std::vector<std::string>{"xdg-open", std::string(link)}
                                            : std::vector<std::string>{std::string(launcher), std::string(link)};
  // The shown name loses only control characters: "A/B: Test?" keeps its punctuation here, though
  // its file is called "AB Test.desktop".
  std::string shown;
  for (std::size_t i = 0; i < display_name.size(); ++i) {
    if (is_c1_at(display_name, i)) {
      ++i;
      continue;
    }
    if (!is_c0_or_del(static_cast<unsigned char>(display_name[i]))) shown.push_back(display_name[i]);
  }
  std::string name = shell::desktop_string_value(records::trim_white_space(shown));
  if (name.empty()) name = shell::desktop_string_value(link);
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=";
  out += name;
  out += "\nIcon=";
  out += launcher_icon_name;
  out += "\nExec=";
  out += shell::desktop_exec_value(exec);
  out += "\nTerminal=false\n";
  out += link_key;
  out += "=";
  // The link goes in unescaped because is_ours compares it as it is. That relies on file_name_for
  // having refused ids with control characters, as a line feed would split this line.
  out += link;
  out += "\n";
  return out;
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Checked again on the open file: the name may have changed since.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) return out;
    if (n < 0) {
      if (errno == EINTR) continue;
      // A read error drops the bytes gathered so far, so callers do not judge a partial file.
      return std::nullopt;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

bool is_ours(const std::filesystem::path& path, std::string_view link) {
  const auto bytes = read_regular_file(path);
  // One invalid byte anywhere in the file disowns it, even if the link line itself matches.
  if (!bytes || !records::valid_utf8(*bytes)) return false;
  std::string_view rest = *bytes;
  while (true) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = records::trim_white_space(line);
    // The value must equal the link to its end: for g1 a line with "launch/g1x" or
    // "launch/g1?mode=vr" does not match. The key test below likewise allows no space before "=".
    if (line.starts_with("URL=") && line.substr(4) == link) return true;
    if (line.starts_with(link_key) && line.substr(link_key.size()).starts_with("=") &&
        line.substr(link_key.size() + 1) == link)
      return true;
    if (lf == std::string_view::npos) return false;
    rest.remove_prefix(lf + 1);
  }
}

// A lookup that fails for another reason, such as missing permission, reports the name as taken,
// so a pass leaves it alone.
bool something_at(const std::filesystem::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0) return true;
  // Only a name that is plainly free counts as free.
  return errno != ENOENT && errno != ENOTDIR;
}

void delete_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
  // errno is turned into text before the log call, which could change it.
  const std::string error = std::error_code(errno, std::generic_category()).message();
  LOG_WARN(log_target, "shortcuts: could not delete", {{"error", error}, {"path", path.string()}});
}

}  // namespace orvane::shortcuts
