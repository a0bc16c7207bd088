// Taking over a project set up with MCK: every package that is not a Marrow
// package moves from Packages/mpm-manifest.json into kpm's own manifest.

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "kpm-core/fs.hpp"
#include "kpm-core/json.hpp"
#include "kpm-core/project.hpp"

namespace kpm_core::project {

namespace stdfs = std::filesystem;
using errors::Error;

namespace {

constexpr std::string_view mpm_manifest_label = "Packages/mpm-manifest.json";
constexpr std::string_view marrow_prefix = "com.marrow.";

// Needed because a name found in both dependencies and locked is processed twice but should be
// reported once.
void append_once(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// Removes the entry, the others keeping their order.
template <class V>
std::optional<V> take(records::OrderedMap<V>& map, std::string_view name) {
  V* found = map.find(name);
  if (found == nullptr) return std::nullopt;
  // The value is moved out before erase, which destroys the entry found points to.
  std::optional<V> out = std::move(*found);
  map.erase(name);
  return out;
}

}  // namespace

std::expected<void, Error> default_write(const stdfs::path& path, std::string_view bytes) {
  return fs::write_atomic(path, bytes);
}

// Lists dependencies first, then locked, without removing repeats.
std::vector<std::string> collect_mpm_package_names(const MpmManifest& manifest) {
  std::vector<std::string> names;
  for (const auto& entry : manifest.dependencies) names.push_back(entry.first);
  for (const auto& entry : manifest.locked) names.push_back(entry.first);
  return names;
}

// Moves the entries in memory first and writes only after both manifests have been read. Where
// kpm's manifest already has an entry, that one stays and the one from the MCK manifest is
// dropped.
std::expected<MpmMigration, Error> migrate_from_mpm(const stdfs::path& project, const WriteFn& write) {
  const stdfs::path path = project / "Packages" / "mpm-manifest.json";
  std::error_code ec;
  if (!stdfs::is_regular_file(path, ec)) {
    return std::unexpected(Error::message(
        fmt::format("{} has no {}; nothing to migrate", errors::display_path(project), mpm_manifest_label)));
  }
  auto text = fs::read_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  std::string_view body = *text;
  if (body.size() >= 3 && body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  auto mpm = MpmManifest::parse(body);
  if (!mpm) return std::unexpected(json::parse_error(mpm_manifest_label, std::move(mpm.error())));
  auto manifest = ProjectManifest::load(project);
  if (!manifest) return std::unexpected(std::move(manifest.error()));

  const std::vector<std::string> names = collect_mpm_package_names(*mpm);
  // Lock dependencies are looked up in the lock as read, before anything moves.
  const MpmManifest locked_copy = *mpm;
  MpmMigration result;
  // The loop runs over copied names, since take erases from the maps as it goes.
  for (const auto& name : names) {
    if (name.starts_with(marrow_prefix)) {
      append_once(result.kept, name);
      continue;
    }
    // take comes first in the condition, so the entry leaves mpm even when kpm's manifest already
    // has that name.
    if (auto request = take(mpm->dependencies, name); request && manifest->dependencies.find(name) == nullptr) {
      manifest->dependencies.insert_or_assign(name, std::move(*request));
    }
    if (auto locked = take(mpm->locked, name); locked && manifest->locked.find(name) == nullptr) {
      LockedPackage moved;
      moved.version = std::move(locked->version);
      // If A depends on B and B was moved earlier, mpm no longer has B's version, but locked_copy
      // does.
      moved.dependencies = to_mpm_locked_map(locked->dependencies, locked_copy);
      manifest->locked.insert_or_assign(name, std::move(moved));
    }
    append_once(result.moved, name);
  }

  // Saving kpm's manifest before touching the old one means a failure in between leaves entries in
  // both files rather than in neither. Running again then finishes the work, as entries already
  // present are kept.
  if (auto saved = manifest->save(project); !saved) return std::unexpected(std::move(saved.error()));
  // Something is left only when a com.marrow. package was kept; otherwise the old manifest is
  // deleted.
  if (!mpm->dependencies.empty() || !mpm->locked.empty()) {
    if (auto written = write(path, json::to_pretty_json(*mpm)); !written) {
      return std::unexpected(std::move(written.error()));
    }
  } else {
    fs::clear_readonly(path);
    if (auto removed = fs::remove_file_or_link(path); !removed) return std::unexpected(std::move(removed.error()));
  }
  return result;
}

}  // namespace kpm_core::project
