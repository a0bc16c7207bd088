#include "platform/known_folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/read_file.hpp"

namespace platform {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v != '/') return std::nullopt;  // XDG: relative values are ignored
  return fs::path(v);
}

std::optional<fs::path> xdg(const char* name, const char* below_home) {
  if (auto p = absolute_env(name)) return p;
  auto home = absolute_env("HOME");
  if (!home) return std::nullopt;
  return *home / below_home;
}

// One line NAME="..." of user-dirs.dirs, read as the shell that sources the
// file reads it: inside the double quotes a backslash keeps a following
// ", \, $ or ` as it is, any other backslash stays. "$HOME" at the start is the
// home folder, the one expansion xdg-user-dirs writes; any other $ or `, a
// quote before the end, text after the closing quote or a NUL byte make the
// line one we cannot read, so it is left out.
std::optional<fs::path> user_dirs_line(std::string_view line, std::string_view name, const fs::path& home) {
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
  if (!line.starts_with(name)) return std::nullopt;
  line.remove_prefix(name.size());
  if (!line.starts_with("=\"")) return std::nullopt;
  line.remove_prefix(2);
  const bool from_home = line.starts_with("$HOME") && line.size() > 5 && (line[5] == '/' || line[5] == '"');
  if (from_home) line.remove_prefix(5);
  std::string value;
  std::size_t k = 0;
  bool closed = false;
  for (; k < line.size() && !closed; ++k) {
    const char c = line[k];
    if (c == '"') {
      closed = true;
    } else if (c == '\\' && k + 1 < line.size() &&
               std::string_view("\"\\$`").find(line[k + 1]) != std::string_view::npos) {
      value.push_back(line[++k]);
    } else if (c == '$' || c == '`') {
      return std::nullopt;  // an expansion only a shell can make
    } else {
      value.push_back(c);
    }
  }
  if (!closed || line.find_first_not_of(" \t", k) != std::string_view::npos) return std::nullopt;
  if (from_home) {
    // "$HOME" alone turns the folder off: the home folder stands in.
    const std::size_t below = value.find_first_not_of('/');
    return below == std::string::npos ? home : home / value.substr(below);
  }
  if (value.starts_with('/')) return fs::path(value);
  return std::nullopt;
}

// NAME="$HOME/Folder" in ${XDG_CONFIG_HOME}/user-dirs.dirs; the last line
// that sets NAME counts, as when the shell runs the file.
std::optional<fs::path> from_user_dirs(std::string_view name, const fs::path& home) {
  auto config = xdg("XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  // Through the reader that never waits: a FIFO or device planted here
  // must not hold whoever asks for a folder.
  auto text = read_file(*config / "user-dirs.dirs");
  if (!text) return std::nullopt;
  std::istringstream in(std::move(*text));
  std::optional<fs::path> found;
  for (std::string line; std::getline(in, line);)
    if (auto value = user_dirs_line(line, name, home)) found = std::move(value);
  return found;
}

// A folder (not a link to one) of this user without any of the `open` mode bits.
bool owned_folder(const fs::path& p, mode_t open) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & open) == 0;
}

std::optional<fs::path> user_dir(std::string_view name) {
  auto home = absolute_env("HOME");
  if (!home) return std::nullopt;
  return from_user_dirs(name, *home);
}

}  // namespace

std::optional<fs::path> known_folder(KnownFolder which) {
  switch (which) {
    case KnownFolder::Home: return absolute_env("HOME");
    case KnownFolder::Desktop: {
      auto home = absolute_env("HOME");
      if (!home) return std::nullopt;
      if (auto d = from_user_dirs("XDG_DESKTOP_DIR", *home)) return d;
      return *home / "Desktop";
    }
    case KnownFolder::Applications:
      if (auto d = xdg("XDG_DATA_HOME", ".local/share")) return *d / "applications";
      return std::nullopt;
    case KnownFolder::Autostart:
      if (auto d = xdg("XDG_CONFIG_HOME", ".config")) return *d / "autostart";
      return std::nullopt;
    case KnownFolder::DataHome: return xdg("XDG_DATA_HOME", ".local/share");
    case KnownFolder::StateHome: return xdg("XDG_STATE_HOME", ".local/state");
    case KnownFolder::ConfigHome: return xdg("XDG_CONFIG_HOME", ".config");
    case KnownFolder::CacheHome: return xdg("XDG_CACHE_HOME", ".cache");
    case KnownFolder::Runtime: {
      // The session's runtime folder, unless another user could put a
      // socket or file there in our place.
      if (auto d = absolute_env("XDG_RUNTIME_DIR"); d && owned_folder(*d, 022)) return d;
      // None from the session: a private one of ours, 0700.
      fs::path p = fmt::format("/tmp/orvane-runtime-{}", ::getuid());
      ::mkdir(p.c_str(), 0700);
      if (!owned_folder(p, 077)) return std::nullopt;  // someone else's or too open: never use it
      return p;
    }
    case KnownFolder::Documents: return user_dir("XDG_DOCUMENTS_DIR");
    case KnownFolder::Downloads: return user_dir("XDG_DOWNLOAD_DIR");
    case KnownFolder::Pictures: return user_dir("XDG_PICTURES_DIR");
    case KnownFolder::Videos: return user_dir("XDG_VIDEOS_DIR");
    case KnownFolder::Music: return user_dir("XDG_MUSIC_DIR");
    case KnownFolder::Public: return user_dir("XDG_PUBLICSHARE_DIR");
  }
  return std::nullopt;
}

}  // namespace platform
