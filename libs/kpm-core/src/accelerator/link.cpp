/*
 * Switches a project's editor settings to a cache server endpoint and later puts them back.
 * Linking and unlinking take the same path: load the settings text, edit it in memory, and write
 * it only when the edit reports a change. Linking may hand back the settings it replaced, and
 * unlinking takes such a record to restore them. The namespace helpers build the prefix string
 * separately and touch no file.
 */
#include "kpm-core/accelerator/link.hpp"

#include "kpm-core/unicode.hpp"
#include "support/text.hpp"

namespace kpm_core::accelerator {

namespace {

using errors::Error;
using Kind = editor_settings::EditorSettingsText::Kind;

constexpr std::string_view brand_namespace = "orvane";
constexpr std::string_view unlinked_namespace = "default";
constexpr std::size_t namespace_limit = 64;

// Accepts ASCII only, which namespace_for relies on: each kept code point fits one char, and a cut
// at a byte count can't split a character.
bool namespace_char(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'-' || c == U'.' ||
         c == U'_';
}

}  // namespace

std::expected<std::string, Error> load_editor_settings(const std::filesystem::path& project) {
  auto loaded = editor_settings::load(project);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const std::string shown = errors::display_path(project);
  // Only Text goes on. The other two kinds become errors here because linking and unlinking need
  // text to edit; read_project_settings reports the same kinds as an empty result.
  switch (loaded->kind) {
    case Kind::Missing:
      return std::unexpected(Error::message(shown + " has no " + std::string(editor_settings::relative_path)));
    case Kind::NoCacheServerKeys:
      return std::unexpected(Error::message(shown + " uses a Unity version without Accelerator settings"));
    case Kind::Text: break;
  }
  return std::move(loaded->text);
}

std::expected<LinkOutcome, Error> link_project(const std::filesystem::path& project, std::string_view endpoint,
                                               std::string_view namespace_prefix, bool import_result_caching) {
  auto text = load_editor_settings(project);
  if (!text) return std::unexpected(std::move(text.error()));
  // Must be read before apply, which edits the same text in place.
  const CacheServerSettings before = editor_settings::read(*text);
  if (!editor_settings::apply(*text, endpoint, namespace_prefix, import_result_caching)) {
    return LinkOutcome::unchanged();
  }
  if (auto written = editor_settings::write(project, *text); !written) return std::unexpected(written.error());
  LinkOutcome outcome{.changed = true, .previous = std::nullopt};
  // A project already in mode 1 on this endpoint gets no previous settings, even if its prefix or
  // caching flag changed. Otherwise a second link would report the first link's values as the ones
  // to restore.
  if (before.mode != 1 || !eq_trimmed_ignore_case(before.endpoint, endpoint)) {
    outcome.previous =
        PreviousSettings{before.mode, before.endpoint, before.namespace_prefix, before.import_result_caching};
  }
  return outcome;
}

std::expected<LinkOutcome, Error> unlink_project(const std::filesystem::path& project,
                                                 const std::optional<PreviousSettings>& previous) {
  auto text = load_editor_settings(project);
  if (!text) return std::unexpected(std::move(text.error()));
  // Without a record the fallback is mode 0, an empty endpoint and the "default" namespace.
  const bool changed = previous ? editor_settings::restore(*text, previous->mode, previous->endpoint,
                                                           previous->namespace_prefix, previous->import_result_caching)
                                : editor_settings::restore(*text, 0, "", unlinked_namespace, std::nullopt);
  if (!changed) return LinkOutcome::unchanged();
  if (auto written = editor_settings::write(project, *text); !written) return std::unexpected(written.error());
  return LinkOutcome{.changed = true, .previous = std::nullopt};
}

std::expected<std::optional<CacheServerSettings>, Error> read_project_settings(const std::filesystem::path& project) {
  auto loaded = editor_settings::load(project);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // An empty optional means there are no settings to read; the error side is kept for a load that
  // failed.
  if (loaded->kind != Kind::Text) return std::nullopt;
  return editor_settings::read(loaded->text);
}

std::string namespace_prefix(bool per_project, std::string_view folder_name,
                             const std::optional<semver::UnityVersion>& unity) {
  std::string prefix = per_project ? namespace_for(folder_name) : std::string(brand_namespace);
  // Added after namespace_for has cut the name, so the version is never truncated. Folder "My
  // Game" with Unity 2022.3 gives "My_Game_2022.3", or "orvane_2022.3" when not per project.
  if (unity) prefix += "_" + std::to_string(unity->major) + "." + std::to_string(unity->minor);
  return prefix;
}

std::string namespace_for(std::string_view name) {
  std::string out;
  bool in_run = false;
  for (std::size_t i = 0; i < name.size();) {
    std::size_t len = 0;
    const char32_t c = text::decode_at(name, i, len);
    i += len;
    if (namespace_char(c)) {
      // The underscore for a run of refused characters waits until a kept character follows. So "
      // My  Game!" gives "My_Game": the leading run is dropped as out is still empty, the two
      // spaces give one underscore, and the last run is never written.
      if (in_run && !out.empty()) out += '_';
      in_run = false;
      out += static_cast<char>(c);
    } else {
      in_run = true;
    }
  }
  while (out.ends_with('_')) out.pop_back();
  if (out.size() > namespace_limit) out.resize(namespace_limit);
  // Reached for an empty name and for one with nothing but refused characters or underscores.
  if (out.empty()) return "project";
  return out;
}

}  // namespace kpm_core::accelerator
