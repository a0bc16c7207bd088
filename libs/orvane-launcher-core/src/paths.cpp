/*
 * Works out where the launcher keeps its library, settings, cache and logs, and turns text into
 * folder names. Two base folders come from the environment or the platform's known folders, with a
 * fixed path as last resort, and the default locations are built on them.
 */
#include "orvane-launcher-core/paths.hpp"

#include <cstdlib>
#include <optional>

#include "platform/known_folders.hpp"

namespace orvane_launcher_core::paths {
namespace fs = std::filesystem;

namespace {
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  // An empty value would make the folder relative to wherever we were started.
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}
}  // namespace

fs::path install_root() {
  if (auto pf = env_value("ProgramFiles")) return fs::path(*pf) / "Orvane Launcher";
  if (auto data = platform::known_folder(platform::KnownFolder::DataHome)) return *data / "Orvane Launcher";
  return fs::path(std::string(fallback_install_root));
}

fs::path user_data_dir() {
  if (auto state = platform::known_folder(platform::KnownFolder::StateHome)) return *state / "Orvane";
  return fs::path(std::string(fallback_user_data_dir));
}

fs::path default_library_dir() { return install_root() / "library"; }
fs::path settings_path() { return install_root() / "settings.json"; }
fs::path default_ugc_cache_dir() { return user_data_dir() / "UGC"; }
fs::path log_dir() { return user_data_dir() / "logs"; }
std::string default_log_level() { return "info"; }

fs::path library_dir_under(const fs::path& folder) {
  // The last named component: trailing separators and "." do not count.
  fs::path last;
  for (const auto& part : folder) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  // A folder that already ends in the library name is returned unchanged, so a second call adds no
  // further level.
  if (last.native() == library_folder_name) return folder;
  return folder / std::string(library_folder_name);
}

// folder_name leaves no separator or dot, so a non-empty id adds exactly one component below root.
fs::path app_install_dir(const fs::path& root, std::string_view app_id) { return root / folder_name(app_id); }

// Different texts can share a name: "a.b" and "a_b" both give "a_b".
std::string folder_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
      out.push_back(keep ? static_cast<char>(c) : '_');
      ++i;
      continue;
    }
    // A UTF-8 sequence is one character; a stray byte counts as one too.
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // Stops at the first byte that is not a continuation, so a cut sequence does not swallow its
    // neighbour: C3 followed by 'A' gives "_A".
    std::size_t k = 1;
    while (k < len && i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80) ++k;
    out.push_back('_');
    i += k;
  }
  return out;
}

}  // namespace orvane_launcher_core::paths
