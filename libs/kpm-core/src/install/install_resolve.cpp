/*
 * Turns a project's manifest into a Resolution: the chosen packages, the listings behind them,
 * warnings and the packages that still need approval. Listings are loaded first because their
 * index is what the resolver searches, and the project's editor version is read when the options
 * bring none. A failure in any of these steps ends the coroutine with an error. A missing approval
 * does not: it is collected in the result, so the caller has to look at `needs_approval` before
 * going on.
 */
#include "kpm-core/install_resolve.hpp"

#include <utility>

#include <fmt/format.h>

#include "kpm-core/context.hpp"
#include "kpm-core/repo_client.hpp"
#include "kpm-core/trust.hpp"

namespace kpm_core::install {

namespace {

using errors::Error;

// The project's editor version: an unreadable file is the error; a missing
// one, or text that is no editor version, leaves it unknown.
std::expected<std::optional<semver::UnityVersion>, Error> project_unity(const std::filesystem::path& project) {
  auto version = project::read_editor_version(project);
  if (!version) return std::unexpected(std::move(version.error()));
  if (!*version) return std::nullopt;
  return semver::UnityVersion::parse((*version)->editor_version);
}

std::string joined(const std::vector<std::string>& urls) {
  std::string out;
  for (const auto& url : urls) {
    if (!out.empty()) out += ", ";
    out += url;
  }
  return out;
}

}  // namespace

boost::asio::awaitable<std::expected<Resolution, Error>> resolve_project(Context context, std::filesystem::path project,
                                                                         project::ProjectManifest manifest,
                                                                         resolver::ResolveOptions options) {
  auto loading = repo::load_listings(context, manifest.repositories);
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  repo::ListingSet set = std::move(*loaded);

  if (!options.unity) {
    auto unity = project_unity(project);
    if (!unity) co_return std::unexpected(std::move(unity.error()));
    // May still be empty: an unknown editor version goes on to the resolver and is not an error
    // here.
    options.unity = *unity;
  }

  auto resolved = resolver::resolve(set.index, manifest.dependencies, manifest.locked, options);
  // Unreachable listings do not fail the load; they are handed over here to go with the resolver's
  // error.
  if (!resolved) co_return std::unexpected(resolver::naming_unreachable(std::move(resolved.error()), set.unreachable));

  Resolution out;
  out.warnings = std::move(set.warnings);
  for (auto& w : resolved->warnings) out.warnings.push_back(std::move(w));
  for (const auto& [name, urls] : resolved->offered_by) {
    const auto* chosen = resolved->packages.find(name);
    const std::string used = chosen != nullptr && chosen->source ? chosen->source->url : std::string();
    out.warnings.push_back(fmt::format("{} is offered by {}; using {}", name, joined(urls), used));
  }

  for (const auto& package : resolved->packages) {
    // Both are dereferenced to build the candidate, so a package lacking either is not checked for
    // approval.
    if (!package.source || !package.offer) continue;
    auto refusal = trust::require_approved(trust::Candidate::of(*package.source, *package.offer, context.trusted_keys),
                                           context.config.approvals);
    // Collected, not returned at once, so one run shows every package awaiting approval.
    if (refusal) out.needs_approval.push_back(std::move(*refusal));
  }

  for (const auto& listing : set.listings) {
    bool supplied = false;
    for (const auto& package : resolved->packages) {
      if (package.source && package.source->url == listing.url) {
        supplied = true;
        break;
      }
    }
    // A listing is recorded only if a chosen package came from it. When two listings share a URL,
    // the first one's etag stays.
    if (supplied && out.resolved_against.find(listing.url) == nullptr) {
      out.resolved_against.insert_or_assign(listing.url, listing.etag);
    }
  }
  // Moved last, since the loops above still read the packages and listings.
  out.packages = std::move(resolved->packages);
  out.listings = std::move(set.listings);
  co_return out;
}

}  // namespace kpm_core::install
