/*
 * Carries a finished resolution into a project on disk. The order is the point: names are checked
 * and the old state is compared first, then archives are fetched and staged, and only after all of
 * that has worked are the package folders swapped. Unchosen packages are removed next, Unity's
 * manifest is updated, and the project manifest with the new lock is saved at the end. Each step
 * returns its error at once, and a report collects what was done along the way.
 */
#include "kpm-core/install_apply.hpp"

#include <unistd.h>

#include <utility>

#include <fmt/format.h>

#include "install/install_fetch.hpp"
#include "install/install_swap.hpp"
#include "install/install_unity.hpp"
#include "kpm-core/context.hpp"
#include "kpm-core/fs.hpp"
#include "kpm-core/manifest.hpp"
#include "runtime/clock.hpp"

namespace kpm_core::install {

namespace {

using errors::Error;
namespace stdfs = std::filesystem;

// Every name is checked before anything changes, since each becomes a
// folder name under Packages.
std::expected<void, Error> check_names(const Resolution& resolution, const project::ProjectManifest& manifest) {
  for (const auto& package : resolution.packages) {
    if (!manifest::is_safe_name(package.name)) {
      return std::unexpected(Error::message(fmt::format("`{}` is not a usable package name", package.name)));
    }
  }
  // Names from the old lock are checked as well, since the later steps are given that lock along
  // with the resolution.
  for (const auto& [name, locked] : manifest.locked) {
    if (!manifest::is_safe_name(name)) {
      return std::unexpected(Error::message(fmt::format("`{}` is not a usable package name", name)));
    }
  }
  // The resolver always gives both; a hand-made resolution might not.
  for (const auto& package : resolution.packages) {
    // request_headers and fetch_archives dereference both without a test of their own and rely on
    // this check.
    if (!package.offer || !package.source) {
      return std::unexpected(Error::message(fmt::format("{} has no offer in the resolution", package.name)));
    }
  }
  return {};
}

// Chosen packages the old lock lacks or holds at another version.
std::vector<const resolver::ResolvedPackage*> changed_packages(const Resolution& resolution,
                                                               const project::ProjectManifest& manifest) {
  // The pointers lead into resolution.packages, so the resolution must outlive them unchanged. A
  // package locked at 1.3.0 and chosen at 1.2.0 is included too: any difference counts, not just
  // an upgrade.
  std::vector<const resolver::ResolvedPackage*> out;
  for (const auto& package : resolution.packages) {
    const project::LockedPackage* locked = manifest.locked.find(package.name);
    if (locked == nullptr || locked->version != package.version) out.push_back(&package);
  }
  return out;
}

project::ResolvedVersions chosen_versions(const Resolution& resolution) {
  project::ResolvedVersions out;
  for (const auto& package : resolution.packages) out.insert_or_assign(package.name, package.version);
  return out;
}

void remove_downloads(const std::vector<FetchedArchive>& archives) {
  // The result is ignored: a leftover archive is no reason to fail an install that has already
  // been swapped in.
  for (const auto& fetched : archives) ::unlink(fetched.archive.c_str());
}

// Steps on Unity's manifest, saved only when something changed.
std::expected<void, Error> update_unity_manifest(const stdfs::path& project, const Resolution& resolution,
                                                 std::span<const resolver::ResolvedPackage* const> changed,
                                                 const records::OrderedMap<std::string>& previously_wanted,
                                                 InstallReport& report) {
  auto unity = project::UnityManifest::load(project);
  if (!unity) return std::unexpected(std::move(unity.error()));
  auto legacy = remove_legacy(project, resolution.packages, changed, *unity, report);
  if (!legacy) return std::unexpected(std::move(legacy.error()));
  // Kept in a variable so that it runs every time. Written inside the condition below, it would be
  // skipped whenever remove_legacy had already reported a change.
  const bool pinned = pin_unity_dependencies(resolution.packages, previously_wanted, *unity, report);
  if (*legacy || pinned) return unity->save(project);
  return {};
}

}  // namespace

std::expected<void, Error> rename_with_retries(const stdfs::path& from, const stdfs::path& to) {
  return fs::rename_path(from, to);
}

boost::asio::awaitable<std::expected<InstallReport, Error>> apply(Context context, stdfs::path project,
                                                                  project::ProjectManifest manifest,
                                                                  Resolution resolution, MoveFn move) {
  if (auto prepared = prepare_work_dir(project); !prepared) co_return std::unexpected(std::move(prepared.error()));
  if (auto named = check_names(resolution, manifest); !named) co_return std::unexpected(std::move(named.error()));

  // Taken now, while the project still holds the old packages and the old lock. Both are replaced
  // further down, and update_unity_manifest needs the earlier state.
  const records::OrderedMap<std::string> previously_wanted = installed_unity_dependencies(project, manifest.locked);
  const std::vector<const resolver::ResolvedPackage*> changed = changed_packages(resolution, manifest);
  // Splits the work three ways: to_install is fetched, to_remove is cleared after the swap, and
  // unchanged goes straight into the report.
  const project::InstalledComparison comparison =
      project::compare_installed(project, manifest, chosen_versions(resolution));

  InstallReport report;
  report.unchanged = comparison.unchanged;

  std::vector<const resolver::ResolvedPackage*> to_fetch;
  to_fetch.reserve(comparison.to_install.size());
  // fetch_archives dereferences every pointer, so each name in to_install must be found in the
  // resolution.
  for (const auto& [name, version] : comparison.to_install) to_fetch.push_back(resolution.packages.find(name));
  // The listings are copied and the package pointers lead into `resolution`, which therefore stays
  // in this frame, whole, until the end.
  auto fetching = fetch_archives(context, resolution.listings, std::move(to_fetch), work_dir(project));
  auto fetched = co_await std::move(fetching);
  if (!fetched) co_return std::unexpected(std::move(fetched.error()));
  for (auto& warning : fetched->warnings) report.warnings.push_back(std::move(warning));

  // Every archive is staged before the first folder is swapped, so a failure here leaves the
  // installed packages as they were.
  auto staged = stage_archives(project, fetched->archives);
  if (!staged) co_return std::unexpected(std::move(staged.error()));
  const runtime::Clock& clock = context.clock != nullptr ? *context.clock : runtime::SystemClock::instance();
  // The plan is given the old lock, so manifest.locked must not be overwritten before swap_in has
  // run.
  const SwapPlan plan{project, manifest.locked, move, clock};
  if (auto swapped = swap_in(plan, *staged, report); !swapped) co_return std::unexpected(std::move(swapped.error()));

  remove_downloads(fetched->archives);
  // Runs after the swap, so a failed fetch or swap does not cost the project packages it still
  // has.
  if (auto removed = remove_unchosen(project, comparison.to_remove, report); !removed) {
    co_return std::unexpected(std::move(removed.error()));
  }

  if (auto unity = update_unity_manifest(project, resolution, changed, previously_wanted, report); !unity) {
    co_return std::unexpected(std::move(unity.error()));
  }

  // The lock goes last: an install that stops earlier keeps the old one.
  manifest.locked = project::to_locked_map(resolution.packages);
  // Saved together with the lock, so the two describe the same resolution.
  manifest.kpm.resolved_against = resolution.resolved_against;
  if (auto saved = manifest.save(project); !saved) co_return std::unexpected(std::move(saved.error()));
  co_return report;
}

}  // namespace kpm_core::install
