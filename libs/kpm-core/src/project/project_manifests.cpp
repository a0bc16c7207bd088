// The files kpm reads and writes in a project: its own manifest, Unity's
// package manifest, the editor version, and the installed package folders.

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "kpm-core/fs.hpp"
#include "kpm-core/json.hpp"
#include "kpm-core/project.hpp"
#include "support/text.hpp"

namespace kpm_core::project {

namespace stdfs = std::filesystem;
using errors::Error;

namespace {

constexpr std::string_view kpm_manifest_label = "Packages/kpm-manifest.json";
constexpr std::string_view unity_manifest_label = "Packages/manifest.json";
constexpr std::string_view bom = "\xEF\xBB\xBF";

std::expected<std::optional<std::string>, Error> read_text_file(const stdfs::path& path) {
  return fs::read_text_if_exists(path);
}

// Takes off a leading UTF-8 byte order mark, so the JSON parser starts at the first real
// character. The result is a view into text and must not outlive it.
std::string_view without_bom(std::string_view text) {
  if (text.size() >= 3 && text.starts_with(bom)) text.remove_prefix(3);
  return text;
}

}  // namespace

stdfs::path packages_dir(const stdfs::path& project) { return project / "Packages"; }

// Throws instead of returning an error, since an unsafe name here is a mistake in the calling
// code: names have to be checked with is_safe_name beforehand.
stdfs::path package_dir(const stdfs::path& project, std::string_view name) {
  if (!manifest::is_safe_name(name)) throw std::logic_error(fmt::format("unchecked package name `{}`", name));
  return packages_dir(project) / std::string(name);
}

// Only existence is tested. The content may still fail to load, and a failed lookup counts as
// absent.
bool has_kpm_manifest(const stdfs::path& project) {
  std::error_code ec;
  return stdfs::exists(packages_dir(project) / "kpm-manifest.json", ec);
}

bool has_mpm_manifest(const stdfs::path& project) {
  std::error_code ec;
  return stdfs::exists(packages_dir(project) / "mpm-manifest.json", ec);
}

std::expected<ProjectManifest, Error> ProjectManifest::load(const stdfs::path& project) {
  auto text = read_text_file(packages_dir(project) / "kpm-manifest.json");
  if (!text) return std::unexpected(std::move(text.error()));
  // Having no text is not an error: the project simply starts with an empty manifest.
  if (!*text) return ProjectManifest{};
  auto parsed = parse(without_bom(**text));
  if (!parsed) return std::unexpected(json::parse_error(kpm_manifest_label, std::move(parsed.error())));
  return std::move(*parsed);
}

std::expected<void, Error> ProjectManifest::save(const stdfs::path& project) const {
  return fs::write_atomic(packages_dir(project) / "kpm-manifest.json", json::to_pretty_json(*this));
}

// Keeps each top-level member as raw JSON in rest, so members kpm has no use for survive a load
// followed by a save. The dependencies member is parsed a second time from its raw text, so that
// single entries can be looked up and edited.
std::expected<UnityManifest, Error> UnityManifest::load(const stdfs::path& project) {
  auto text = read_text_file(packages_dir(project) / "manifest.json");
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return UnityManifest{};
  UnityManifest out;
  auto rest = records::from_text<records::OrderedMap<records::RawJson>>(without_bom(**text));
  if (!rest) return std::unexpected(json::parse_error(unity_manifest_label, std::move(rest.error())));
  out.rest = std::move(*rest);
  // rest keeps its old dependencies text after this. Edits go to the dependencies field, which is
  // the one to read for the current state.
  if (const auto* raw = out.rest.find("dependencies")) {
    auto deps = records::from_text<records::OrderedMap<records::RawJson>>(raw->text);
    if (!deps) return std::unexpected(json::parse_error(unity_manifest_label, std::move(deps.error())));
    out.dependencies = std::move(*deps);
  }
  return out;
}

std::expected<void, Error> UnityManifest::save(const stdfs::path& project) const {
  // Working on a copy lets save be const. The dependencies text built next replaces the loaded one
  // in the copy, which is how edits reach the file.
  records::OrderedMap<records::RawJson> top = rest;
  auto deps = records::to_text(dependencies);
  if (!deps) json::detail::serialize_failed();
  // insert_or_assign keeps the key's place, or appends it.
  top.insert_or_assign("dependencies", records::RawJson{std::move(*deps)});
  auto compact = records::to_text(top);
  if (!compact) json::detail::serialize_failed();
  return fs::write_atomic(packages_dir(project) / "manifest.json", json::finish_text(*compact));
}

// Gives nothing both for a missing entry and for a value that is not a JSON string. Such a value
// stays in dependencies and is written back by save.
std::optional<std::string> UnityManifest::dependency(std::string_view name) const {
  const auto* raw = dependencies.find(name);
  if (raw == nullptr) return std::nullopt;
  auto value = records::from_text<std::string>(raw->text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Changes the entry in memory only, until save is called. The version passes through to_text
// because RawJson holds JSON text: 1.2.0 has to be stored with its quotes.
void UnityManifest::set_dependency(std::string_view name, std::string_view version) {
  auto text = records::to_text(std::string(version));
  if (!text) json::detail::serialize_failed();
  dependencies.insert_or_assign(std::string(name), records::RawJson{std::move(*text)});
}

void UnityManifest::remove_dependency(std::string_view name) { dependencies.erase(name); }

std::expected<std::optional<ProjectVersion>, Error> read_editor_version(const stdfs::path& project) {
  auto text = read_text_file(project / "ProjectSettings" / "ProjectVersion.txt");
  if (!text) return std::unexpected(std::move(text.error()));
  // A missing version and a file without an editor line both end as an empty optional; only a
  // failed read is an error.
  if (!*text) return std::nullopt;
  return parse_project_version(**text);
}

// Reads the text line by line, accepting both line endings. The m_EditorVersion line is required
// and the revision is optional; when a key is repeated, the last line counts.
std::optional<ProjectVersion> parse_project_version(std::string_view text) {
  constexpr std::string_view version_key = "m_EditorVersion:";
  constexpr std::string_view revision_key = "m_EditorVersionWithRevision:";
  std::optional<std::string> editor;
  std::optional<std::string> revision;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The colon is part of the key, so this test does not catch the longer
    // m_EditorVersionWithRevision line.
    if (line.starts_with(version_key)) {
      editor = std::string(text::trim(line.substr(version_key.size())));
    } else if (line.starts_with(revision_key)) {
      const std::string_view rest = line.substr(revision_key.size());
      const std::size_t open = rest.find('(');
      // Without an opening bracket, open is npos and is passed on as close. Searching from open +
      // 1 would wrap round to 0 and look through the whole line.
      const std::size_t close = open == std::string_view::npos ? open : rest.find(')', open + 1);
      if (close == std::string_view::npos) {
        revision.reset();
      } else {
        // For " 2022.3.6f1 (abc123)" open is 12 and close is 19, so 6 characters are taken from
        // position 13: abc123.
        revision = std::string(text::trim(rest.substr(open + 1, close - open - 1)));
      }
    }
    start = end + 1;
  }
  if (!editor) return std::nullopt;
  return ProjectVersion{std::move(*editor), std::move(revision)};
}

// Writes the form parse_project_version reads, leaving the revision line out when there is no
// revision.
std::string format_project_version(const ProjectVersion& version) {
  std::string out = fmt::format("m_EditorVersion: {}\n", version.editor_version);
  if (version.revision) {
    out += fmt::format("m_EditorVersionWithRevision: {} ({})\n", version.editor_version, *version.revision);
  }
  return out;
}

// The keys are the names written in each package.json, not the folder names. Folders without a
// usable manifest are skipped, and a Packages folder that cannot be opened gives an empty map.
records::OrderedMap<manifest::PackageManifest> installed_packages(const stdfs::path& project) {
  records::OrderedMap<manifest::PackageManifest> out;
  std::vector<std::string> folders;
  std::error_code ec;
  stdfs::directory_iterator it(packages_dir(project), ec);
  if (ec) return out;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // An entry has its own error code, so a failure there skips just that entry, while a failure
    // in ec ends the listing.
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || type_ec) continue;
    folders.push_back(it->path().filename().native());
  }
  // A directory listing has no fixed order. Sorting makes the result repeatable and settles which
  // folder counts when two declare the same name: the later one.
  std::sort(folders.begin(), folders.end());
  for (const auto& folder : folders) {
    auto text = read_text_file(packages_dir(project) / folder / "package.json");
    if (!text || !*text) continue;
    auto parsed = manifest::parse_package_json(**text);
    if (!parsed || parsed->name.empty()) continue;
    std::string name = parsed->name;
    out.insert_or_assign(std::move(name), std::move(*parsed));
  }
  return out;
}

// Swaps each dependency's text for the version mpm has locked for that package: "^1.0.0" becomes
// "1.2.0" if the lock says so. Names the lock does not have keep their text.
records::OrderedMap<std::string> to_mpm_locked_map(const records::OrderedMap<std::string>& entry_dependencies,
                                                   const MpmManifest& mpm) {
  records::OrderedMap<std::string> out;
  for (const auto& [name, text] : entry_dependencies) {
    const MpmLocked* locked = mpm.locked.find(name);
    out.insert_or_assign(name, locked != nullptr ? locked->version : text);
  }
  return out;
}

}  // namespace kpm_core::project
