/*
 * Builds the project list and the detail page from config.json, the project folders and the
 * listings, and edits the stored list of known projects. project_summary is the shared base: the
 * list, adding a project and the detail page go through it, and it puts trouble into the summary
 * instead of failing. The detail page then joins manifest, installed packages and listings by
 * package name. Failures travel as texts in std::expected until the handlers at the end turn them
 * into replies.
 */
#include "kpm/commands/projects.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "kpm-core/errors.hpp"
#include "kpm-core/install.hpp"
#include "kpm-core/manifest.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/repo_client.hpp"
#include "kpm/commands/unity.hpp"
#include "kpm/folder_name.hpp"
#include "kpm/listings.hpp"
#include "kpm/parts.hpp"
#include "kpm/prefs.hpp"
#include "kpm/project_key.hpp"
#include "kpm/touch_project.hpp"
#include "kpm/updates.hpp"

namespace orvane::kpm {

namespace fs = std::filesystem;
namespace project = kpm_core::project;
using boundary::kpm::ProjectSummary;
using kpm_core::errors::display_path;

namespace {

// The error_code overload does not throw, so a path that cannot be read counts as no folder.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The display name the last offer of the name carries, when it has one.
std::optional<std::string> listed_display_name(const kpm_core::repo::ListingSet& set, const std::string& name) {
  const auto offers = set.index.offers_of(name);
  // back() needs at least one offer, so a name that no listing carries leaves here.
  if (offers.empty()) return std::nullopt;
  return offers.back().version->manifest.display_name;
}

// One row per package name out of three sources. Requested names come first in manifest order,
// then those that are only locked: dependencies a, b and locks b, c give the rows a, b, c, where c
// has no requested version. An installed package in neither list gets no row here; local_packages
// picks it up.
std::vector<boundary::kpm::ProjectPackage> project_packages(
    const project::ProjectManifest& manifest, const records::OrderedMap<kpm_core::manifest::PackageManifest>& installed,
    const kpm_core::repo::ListingSet& set) {
  std::vector<std::string> names;
  for (const auto& [name, request] : manifest.dependencies) names.push_back(name);
  for (const auto& [name, locked] : manifest.locked)
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);

  std::vector<boundary::kpm::ProjectPackage> packages;
  for (const auto& name : names) {
    boundary::kpm::ProjectPackage p;
    p.name = name;
    const auto* local = installed.find(name);
    // What lies in the project names itself first; the listings are asked only when the installed
    // manifest is missing or has no display name.
    if (local && local->display_name) p.display_name = local->display_name;
    if (!p.display_name) p.display_name = listed_display_name(set, name);
    if (const auto* request = manifest.dependencies.find(name)) p.requested = request->version;
    if (const auto* locked = manifest.locked.find(name)) {
      p.locked = locked->version;
      p.repository = locked->repository;
    }
    // Stays unset for a package that is requested or locked but has no folder yet, which is how
    // the row shows it as not installed.
    if (local) p.installed = local->version;
    packages.push_back(std::move(p));
  }
  return packages;
}

std::vector<boundary::kpm::LocalPackage> local_packages(
    const fs::path& folder, const project::ProjectManifest& manifest,
    const records::OrderedMap<kpm_core::manifest::PackageManifest>& installed) {
  std::vector<boundary::kpm::LocalPackage> out;
  for (const auto& [name, package] : installed) {
    // The lock alone decides. A package that is requested and installed but not locked appears
    // both here and among the project's packages.
    if (manifest.locked.find(name)) continue;
    // A name that is no safe folder name points at the Packages folder itself.
    const fs::path dir =
        kpm_core::manifest::is_safe_name(name) ? project::package_dir(folder, name) : project::packages_dir(folder);
    out.push_back({name, package.version, package.display_name, display_path(dir)});
  }
  return out;
}

std::vector<std::string> project_problems(const fs::path& folder) {
  auto checked = kpm_core::install::check_project(folder);
  // A check that could not run becomes the single problem shown, so the detail page still opens.
  if (!checked) return {checked.error().message()};
  return std::move(*checked);
}

}  // namespace

// Filled step by step, and an early return leaves the later fields at their defaults. A missing
// folder gives exists = false and no error; a folder that is no Unity project gives exists = true
// with an error.
ProjectSummary project_summary(const fs::path& folder) {
  ProjectSummary summary;
  summary.path = display_path(folder);
  summary.name = folder_name(folder).value_or(summary.path);
  if (!is_folder(folder)) return summary;
  summary.exists = true;
  if (auto checked = project::require_unity_project(folder); !checked) {
    summary.error = checked.error().message();
    return summary;
  }
  summary.managed = project::has_kpm_manifest(folder);
  // A manifest that does not load sets the error but does not return: the project still counts as
  // managed, and its editor version is still read.
  if (summary.managed) {
    auto manifest = project::ProjectManifest::load(folder);
    if (manifest)
      summary.package_count = manifest->locked.size();
    else
      summary.error = manifest.error().message();
  }
  // Two layers are tested: the read may fail, and a read that worked may hold no version. Either
  // way unity_version stays unset and no error is reported.
  if (auto version = project::read_editor_version(folder); version && *version)
    summary.unity_version = (*version)->editor_version;
  // A kpm manifest settles it: a folder holding both kinds needs no migration.
  summary.needs_migration = !summary.managed && project::has_mpm_manifest(folder);
  return summary;
}

std::vector<ProjectSummary> project_summaries_blocking(const std::vector<std::string>& paths) {
  std::vector<ProjectSummary> out;
  out.reserve(paths.size());
  for (const auto& path : paths) out.push_back(project_summary(fs::path(path)));
  return out;
}

std::expected<void, std::string> forget_project(ConfigLock config_lock, const fs::path& folder) {
  // Held from the read to the save, so that a change made by another holder of this lock is not
  // overwritten with an older copy.
  std::lock_guard lock(config_lock);
  auto prefs = read_prefs();
  if (!prefs) return std::unexpected(std::move(prefs.error()));
  std::erase_if(prefs->projects, [&](const std::string& known) { return same_project(known, folder); });
  return save_prefs(*prefs);
}

std::expected<boundary::kpm::ProjectsView, std::string> projects_view() {
  auto prefs = read_prefs();
  if (!prefs) return std::unexpected(std::move(prefs.error()));
  boundary::kpm::ProjectsView view;
  view.projects = project_summaries_blocking(prefs->projects);
  // Read again: the folder is the one stored now.
  auto now = read_prefs();
  if (!now) return std::unexpected(std::move(now.error()));
  view.projects_dir = display_path(default_projects_dir(*now));
  return view;
}

std::expected<ProjectSummary, std::string> add_project(const LauncherParts& launcher, const fs::path& folder) {
  // Checked before recording, so a folder that is no Unity project does not enter the known list.
  if (auto checked = project::require_unity_project(folder); !checked)
    return std::unexpected(checked.error().message());
  if (auto recorded = touch_project(launcher, folder); !recorded) return std::unexpected(std::move(recorded.error()));
  return project_summary(folder);
}

boost::asio::awaitable<std::expected<boundary::kpm::ProjectDetail, std::string>> project_detail(LauncherParts launcher,
                                                                                                fs::path folder) {
  if (auto checked = project::require_unity_project(folder); !checked)
    co_return std::unexpected(checked.error().message());
  boundary::kpm::ProjectDetail detail;
  detail.summary = project_summary(folder);
  // Stays empty for an unmanaged project: the listings then load with no repositories of its own,
  // and the installed packages come out as local ones.
  project::ProjectManifest manifest;
  const bool managed = project::has_kpm_manifest(folder);
  if (managed) {
    auto loaded = project::ProjectManifest::load(folder);
    // Stricter than project_summary, which only notes the error: the rest of the page is computed
    // from this manifest.
    if (!loaded) co_return std::unexpected(loaded.error().message());
    manifest = std::move(*loaded);
  }

  auto preparing = listings(launcher, false);
  auto prepared = co_await std::move(preparing);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  auto loading = kpm_core::repo::load_listings(prepared->ctx, manifest.repositories);
  auto set = co_await std::move(loading);
  if (!set) co_return std::unexpected(set.error().message());
  detail.warnings = set->warnings;
  // Offline, the cache is the plan rather than a fallback.
  if (prepared->ctx.offline) boundary::kpm::drop_offline_notices(detail.warnings);

  const auto installed = project::installed_packages(folder);
  detail.packages = project_packages(manifest, installed, *set);
  detail.local_packages = local_packages(folder, manifest, installed);
  if (managed) detail.problems = project_problems(folder);
  // Comes after the steps above that can fail, so a page that could not be built does not move the
  // project to the front. A failure to record still fails the page.
  if (auto recorded = touch_project(launcher, folder); !recorded)
    co_return std::unexpected(std::move(recorded.error()));
  detail.editor = editor_for_project(folder);
  detail.updates = project_view(set->index, manifest, prepared->prefs.prerelease);
  detail.repositories = manifest.repositories;
  co_return detail;
}

Reply kpm_projects(Call&) { return reply_of(projects_view()); }

Reply kpm_project_add(Call& call, std::string path) {
  return reply_of(add_project(launcher_parts(*call.state), fs::path(std::move(path))));
}

Reply kpm_project_forget(Call& call, std::string path) {
  auto forgotten = forget_project(launcher_parts(*call.state).kpm.config_lock, fs::path(std::move(path)));
  if (!forgotten) return shell::CommandReply::error_text(forgotten.error());
  // Success has nothing to tell, so the reply is a JSON null.
  return json_reply("null");
}

boost::asio::awaitable<Reply> kpm_project(Call& call, std::string path) {
  auto detailing = project_detail(launcher_parts(*call.state), fs::path(std::move(path)));
  auto detail = co_await std::move(detailing);
  co_return reply_of(detail);
}

}  // namespace orvane::kpm
