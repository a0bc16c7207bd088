/*
 * Compares the packages a project requests with the cached listings and reports those with newer
 * versions. project_updates checks the folder through peer_project, loads the manifest, the
 * context and the listings in turn, and hands the index to project_view for the rows; a failure on
 * the way ends it with an error. notify_after_change stands apart and only spawns the notice that
 * updates may have changed.
 */
#include "kpm/updates.hpp"

#include "kpm-core/errors.hpp"
#include "kpm-core/repo.hpp"
#include "kpm-core/repo_client.hpp"
#include "kpm-core/semver.hpp"
#include "kpm/context.hpp"
#include "kpm/listings.hpp"
#include "kpm/parts.hpp"
#include "kpm/update_notices.hpp"
#include "records/utf8.hpp"
#include "runtime/runtime.hpp"

namespace orvane::kpm {

namespace {

using kpm_core::semver::Version;

// Keeps the earlier version on a tie. The result points at the caller's object, so the candidate
// must outlive it.
const Version* highest(const Version* best, const Version& candidate) {
  return !best || *best < candidate ? &candidate : best;
}

}  // namespace

std::expected<std::filesystem::path, PeerProjectError> peer_project(std::string_view path) {
  if (records::trim_white_space(path).empty())
    return core::fail(PeerProjectFailure::not_a_project, std::string(no_peer_project_text));
  auto folder = kpm_core::project::require_unity_project(std::filesystem::path(path));
  if (!folder) return core::fail(PeerProjectFailure::not_a_project, folder.error().message());
  return std::move(*folder);
}

boost::asio::awaitable<std::expected<UpdatesReport, PeerProjectError>> project_updates(LauncherParts launcher,
                                                                                       std::string path) {
  auto folder = peer_project(path);
  if (!folder) co_return std::unexpected(std::move(folder.error()));
  UpdatesReport report;
  report.project_path = kpm_core::errors::display_path(*folder);
  if (!kpm_core::project::has_kpm_manifest(*folder)) co_return report;
  auto manifest = kpm_core::project::ProjectManifest::load(*folder);
  if (!manifest) co_return core::fail(PeerProjectFailure::failed, manifest.error().message());

  auto building = context(launcher, Progress::silent, true);
  auto built = co_await std::move(building);
  if (!built) co_return core::fail(PeerProjectFailure::failed, std::move(built.error()));
  auto loading = kpm_core::repo::load_listings(built->ctx, manifest->repositories);
  auto set = co_await std::move(loading);
  if (!set) co_return core::fail(PeerProjectFailure::failed, set.error().message());

  // The time comes from the first listing marked as a registry; without one, checked_at stays as
  // it was.
  for (const auto& listing : set->listings) {
    if (!listing.is_registry) continue;
    report.checked_at = listing_fetched_at(built->ctx, listing.url);
    break;
  }
  report.updates = project_view(set->index, *manifest, built->prefs.prerelease);
  co_return report;
}

std::vector<boundary::kpm::PackageUpdate> project_view(const kpm_core::repo::ListingSet::Index& index,
                                                       const kpm_core::project::ProjectManifest& manifest,
                                                       bool include_prerelease) {
  std::vector<boundary::kpm::PackageUpdate> rows;
  for (const auto& [name, request] : manifest.dependencies) {
    std::optional<Version> installed;
    // Stays empty when the package is not locked or its version does not parse; newer then accepts
    // whatever version was found.
    if (const auto* locked = manifest.locked.find(name)) installed = kpm_core::semver::parse_version(locked->version);
    const auto range = kpm_core::semver::parse_range(request.version);

    const Version* wanted = nullptr;
    const Version* latest = nullptr;
    for (const auto& offer : index.offers_of(name)) {
      const auto& listed = *offer.version;
      // Withdrawn as the resolver sees it: an update it would refuse is no update.
      if (kpm_core::repo::is_yanked(listed)) continue;
      // With 1.2.0 locked, a range admitting only 1.x and offers 1.3.0 and 2.0.0, wanted becomes
      // 1.3.0 and latest 2.0.0. A range that does not parse leaves wanted null, yet latest can
      // still earn a row.
      if (range && range->satisfies(listed.version, include_prerelease)) wanted = highest(wanted, listed.version);
      if (include_prerelease || !listed.version.is_prerelease()) latest = highest(latest, listed.version);
    }
    const auto newer = [&](const Version* v) { return v && (!installed || *installed < *v); };
    if (!newer(wanted) && !newer(latest)) continue;
    boundary::kpm::PackageUpdate row;
    row.name = name;
    if (installed) row.installed = installed->text();
    // Filled in even when not newer itself: with 1.3.0 locked and 2.0.0 out of range, the row
    // carries wanted 1.3.0 beside latest 2.0.0.
    if (wanted) row.wanted = wanted->text();
    if (latest) row.latest = latest->text();
    rows.push_back(std::move(row));
  }
  return rows;
}

void notify_after_change(const LauncherParts& launcher) {
  // The coroutine owns its pointer to the listener, so it does not need launcher after this
  // returns.
  launcher.runtime.spawn(publish_update_change(launcher.kpm.update_notices));
}

}  // namespace orvane::kpm
