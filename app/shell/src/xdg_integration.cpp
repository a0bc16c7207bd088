/*
 * Registers the running executable with an XDG desktop by writing small text files under the
 * user's config and data folders. Scheme handling takes two files that must agree: a desktop entry
 * that lists the schemes, and mimeapps.list, which names that entry as the default. The check
 * reads both back and compares them with what registering would write now, so the two functions
 * have to change together. Autostart needs one file, whose existence is the whole state. Writes
 * replace a file by renaming a temporary one over it.
 */
#include "xdg_integration.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "platform/atomic_write.hpp"
#include "platform/read_file.hpp"
#include "shell/desktop_entry.hpp"
#include "shell/mimeapps_list.hpp"

namespace shell::xdg {
namespace {

namespace fs = std::filesystem;

// A variable set to the empty string counts as unset, as the XDG base directory rules ask.
std::string env_or(const char* name, const fs::path& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback.string();
}

fs::path home_dir() {
  const char* h = std::getenv("HOME");
  return h ? fs::path(h) : fs::path("/");
}

fs::path config_home() { return env_or("XDG_CONFIG_HOME", home_dir() / ".config"); }
fs::path data_home() { return env_or("XDG_DATA_HOME", home_dir() / ".local" / "share"); }

// On Linux this link names the running binary. If it cannot be read, the bare name is left for the
// desktop to look up on PATH.
std::string self_exe() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("orvane-launcher") : p.string();
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view content) {
  fs::path tmp = path;
  tmp += ".tmp";
  platform::AtomicWriteOptions how;
  how.temp_path = tmp;
  how.mode = 0644;
  how.create_parent = true;
  // The fixed temporary name is cleared by the next write.
  how.remove_temp_on_failure = false;
  // The file is in place once renamed; a folder that cannot be flushed does not undo that.
  how.folder_sync_required = false;
  auto written = platform::atomic_write(path, content, how);
  if (written) return {};
  using Step = platform::AtomicWriteError::Step;
  const auto& e = written.error();
  switch (e.step) {
    case Step::CreateDir:
      return std::unexpected(fmt::format("could not create {}: {}", e.path.string(), e.cause.message()));
    case Step::CreateTemp:
    case Step::WriteTemp:
      return std::unexpected(fmt::format("could not write {}: {}", e.path.string(), e.cause.message()));
    case Step::Rename:
    case Step::SyncFolder: break;
  }
  // Reached for Rename and SyncFolder, which share this wording.
  return std::unexpected(fmt::format("could not replace {}: {}", e.path.string(), e.cause.message()));
}

// The whole file; empty when it cannot be read.
std::string read_file(const fs::path& path) { return platform::read_file(path).value_or(std::string()); }

// The last line counts even without a newline at its end, and an empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The user's mimeapps.list: empty when there is none yet, an error when it
// is there but cannot be read (it is then left as it is).
std::expected<std::string, std::string> read_mimeapps_list(const fs::path& list) {
  auto text = platform::read_file(list);
  if (text) return std::move(*text);
  // Other errors must not pass as an empty text: register_scheme_handler writes the result back,
  // which would wipe the user's other defaults.
  if (text.error() == std::errc::no_such_file_or_directory) return std::string();
  return std::unexpected(fmt::format("could not read {}: {}; left it as it is", list.string(), text.error().message()));
}

// This name is both the file's name and the handler's name in mimeapps.list.
std::string desktop_file_name(const Identity& identity) { return identity.identifier + ".desktop"; }

fs::path autostart_file(const Identity& identity) { return config_home() / "autostart" / desktop_file_name(identity); }

}  // namespace

bool valid_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  // The casts matter: the ctype functions are undefined for negative char values, as bytes above
  // 0x7F can be.
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

std::expected<void, std::string> register_scheme_handler(const Identity& identity,
                                                         const std::vector<std::string>& schemes,
                                                         std::string_view scheme) {
  const std::string desktop_name = desktop_file_name(identity);
  std::string mime;
  // Schemes a and b give "x-scheme-handler/a;x-scheme-handler/b;".
  for (const auto& s : schemes) mime += fmt::format("x-scheme-handler/{};", s);
  auto entry = fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nIcon={}\nExec={}\nTerminal=false\nNoDisplay=true\nMimeType={}\n",
      desktop_string_value(identity.product_name), identity.identifier, desktop_exec_value({self_exe()}, "%u"), mime);
  // The entry goes first, so a failure here leaves the user's default untouched rather than
  // pointing at an entry that was not written.
  if (auto r = write_file_atomic(data_home() / "applications" / desktop_name, entry); !r) return r;

  // The user's default handler for the scheme, in mimeapps.list, beside
  // every other handler the user has there.
  const fs::path list = config_home() / "mimeapps.list";
  auto current = read_mimeapps_list(list);
  if (!current) return std::unexpected(std::move(current.error()));
  return write_file_atomic(list, with_default_handler(*current, scheme, desktop_name));
}

bool is_scheme_handler(const Identity& identity, std::string_view scheme) {
  const std::string desktop_name = desktop_file_name(identity);
  const auto handler = default_handler(read_file(config_home() / "mimeapps.list"), scheme);
  if (handler != desktop_name) return false;
  // The entry must still start this program (it may have moved) and list the scheme.
  const std::vector<std::string> entry = split_lines(read_file(data_home() / "applications" / desktop_name));
  // Has to match the Exec line that register_scheme_handler writes, since whole lines are
  // compared.
  const std::string exec = "Exec=" + desktop_exec_value({self_exe()}, "%u");
  const std::string mime = fmt::format("x-scheme-handler/{};", scheme);
  const bool starts_us = std::find(entry.begin(), entry.end(), exec) != entry.end();
  // The closing ";" in `mime` keeps scheme a from matching a listed ab.
  const bool lists_scheme = std::any_of(entry.begin(), entry.end(), [&](const std::string& l) {
    return l.starts_with("MimeType=") && l.find(mime) != std::string::npos;
  });
  return starts_us && lists_scheme;
}

// Unlike the scheme entry, Exec has no "%u", because a login start carries no link.
std::expected<void, std::string> write_autostart_entry(const Identity& identity) {
  auto entry = fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nIcon={}\nExec={}\nTerminal=false\nX-GNOME-Autostart-enabled=true\n",
      desktop_string_value(identity.product_name), identity.identifier, desktop_exec_value({self_exe()}));
  return write_file_atomic(autostart_file(identity), entry);
}

std::expected<void, std::string> remove_autostart_entry(const Identity& identity) {
  std::error_code ec;
  // A file that is already gone is no error for fs::remove, so removing twice succeeds.
  fs::remove(autostart_file(identity), ec);
  if (ec) return std::unexpected(fmt::format("could not remove the autostart entry: {}", ec.message()));
  return {};
}

bool has_autostart_entry(const Identity& identity) {
  std::error_code ec;
  // A failed lookup counts as no entry.
  return fs::exists(autostart_file(identity), ec);
}

}  // namespace shell::xdg
