/*
 * Turns loaded repository listings into a searched and sorted list of package entries. The browse
 * function gets a context and the listings, then hands the filtering to the blocking pool:
 * browse_all walks the listings, browse_views condenses the offers of one name into one entry,
 * matches tests the search text and sort_by_display_name orders what is left. They share a
 * BrowseSource, which holds only references and spans, so the loaded set and the context must
 * outlive its use.
 */
#include "kpm/commands/browse.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "kpm-core/repo_client.hpp"
#include "kpm-core/trust.hpp"
#include "kpm-core/unicode.hpp"
#include "kpm/commands/repositories.hpp"
#include "kpm/listings.hpp"
#include "records/utf8.hpp"
#include "runtime/runtime.hpp"

namespace orvane::kpm {

namespace {

using boundary::kpm::PackageListing;
using kpm_core::config::same_url;
using kpm_core::repo::Offer;

// The offer's source index counts only when the listing at that place has the same URL. Otherwise
// the listings are searched by URL; null means none matches, and the caller then leaves the
// repository name unset.
const kpm_core::repo::Listing* listing_of(const BrowseSource& source, const Offer& offer) {
  if (offer.source_index < source.listings.size() && source.listings[offer.source_index].url == offer.source->url) {
    return &source.listings[offer.source_index];
  }
  for (const auto& listing : source.listings)
    if (listing.url == offer.source->url) return &listing;
  return nullptr;
}

// The search text must already be in lower case, since only the entry's side is lowered here. The
// three texts are joined with spaces, so "tools my" finds the name "a.tools" with the display name
// "My Kit", while "toolsmy" does not.
bool matches(const PackageListing& view, std::string_view search) {
  std::string text = view.name;
  text += ' ';
  text += view.display_name;
  text += ' ';
  text += view.description.value_or("");
  return kpm_core::lower_case(text).find(search) != std::string::npos;
}

}  // namespace

boundary::kpm::Origin origin_of(kpm_core::errors::TrustLevel level) {
  using kpm_core::errors::TrustLevel;
  switch (level) {
    case TrustLevel::official: return boundary::kpm::Origin::Official;
    case TrustLevel::verified: return boundary::kpm::Origin::Verified;
    case TrustLevel::community: return boundary::kpm::Origin::Community;
    case TrustLevel::third_party: break;
  }
  return boundary::kpm::Origin::ThirdParty;
}

std::optional<PackageListing> browse_views(std::string_view name, const BrowseSource& source,
                                           std::optional<std::string_view> repository) {
  std::vector<const Offer*> candidates;
  for (const Offer& offer : source.index.offers_of(name)) {
    if (offer.version->yanked) continue;
    if (repository && !same_url(offer.source->url, *repository)) continue;
    candidates.push_back(&offer);
  }
  if (candidates.empty()) return std::nullopt;
  // Newest first: precedence, then the greater text.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Offer* a, const Offer* b) { return b->version->version < a->version->version; });
  // The front is the newest and stays the choice when every candidate is a pre-release. With
  // 2.0.0-beta.1, 1.4.0 and 1.3.0 the loop stops at 1.4.0. The sort is stable, so of two
  // repositories offering the same version, the one the index gives first wins.
  const Offer* chosen = candidates.front();
  for (const Offer* c : candidates) {
    if (!c->version->version.is_prerelease()) {
      chosen = c;
      break;
    }
  }

  const kpm_core::repo::ListingVersion& version = *chosen->version;
  const kpm_core::manifest::PackageManifest& manifest = version.manifest;
  PackageListing view;
  view.name = std::string(name);
  view.display_name = manifest.display_name.value_or(view.name);
  view.description = manifest.description;
  view.version = version.version_text();
  // Pre-releases are included, and the order is newest first because the candidates are sorted. A
  // version text offered by two repositories is listed once.
  for (const Offer* c : candidates) {
    const std::string& text = c->version->version_text();
    if (std::find(view.versions.begin(), view.versions.end(), text) == view.versions.end())
      view.versions.push_back(text);
  }
  // Origin and approval are judged for the chosen offer alone; another repository's offer may
  // differ in both, though its versions appear in the list above.
  const auto candidate = kpm_core::trust::Candidate::of(*chosen, source.trusted_keys);
  view.origin = origin_of(kpm_core::trust::trust_level(candidate));
  view.repository = chosen->source->url;
  if (const auto* listing = listing_of(source, *chosen)) view.repository_name = listing->data->name;
  if (version.publisher) view.publisher = version.publisher->handle;
  view.unity = manifest.unity;
  view.is_template = manifest.kpm_type == kpm_core::manifest::KpmType::template_ || manifest.type == "template";
  view.kpm_type = std::string(kpm_core::manifest::as_str(manifest.kpm_type));
  view.approved = kpm_core::trust::is_approved(candidate, source.approvals);
  return view;
}

void sort_by_display_name(std::vector<PackageListing>& views, bool official_first) {
  struct Keyed {
    bool later;  // not official, when those go first
    std::string key;
    PackageListing view;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(views.size());
  for (auto& view : views) {
    const bool later = official_first && view.origin != boundary::kpm::Origin::Official;
    // A braced list is evaluated left to right, so the display name is read before the view is
    // moved away. The lowered key is made once per entry instead of at each comparison.
    keyed.push_back({later, kpm_core::lower_case(view.display_name), std::move(view)});
  }
  // Bytes compared as unsigned, so "éclair" comes after "zebra".
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const Keyed& a, const Keyed& b) { return std::tie(a.later, a.key) < std::tie(b.later, b.key); });
  views.clear();
  for (auto& k : keyed) views.push_back(std::move(k.view));
}

std::vector<PackageListing> browse_all(const BrowseSource& source, std::optional<std::string_view> repository) {
  std::vector<PackageListing> views;
  std::unordered_set<std::string_view> seen;
  for (const auto& listing : source.listings) {
    if (repository && !same_url(listing.url, *repository)) continue;
    for (const auto& package : listing.data->packages) {
      // The name is marked before its entry is built, because browse_views already looks at the
      // offers of all listings. A package in listings A and B gets one entry, at its place in A.
      if (!seen.insert(package.name).second) continue;
      if (auto view = browse_views(package.name, source, repository)) views.push_back(std::move(*view));
    }
  }
  return views;
}

boost::asio::awaitable<std::expected<boundary::kpm::BrowseResult, std::string>> browse(
    LauncherParts launcher, std::optional<std::string> repository, std::optional<std::string> search, bool refresh) {
  auto building = listings(launcher, refresh);
  auto built = co_await std::move(building);
  if (!built) co_return std::unexpected(std::move(built.error()));
  const kpm_core::Context& ctx = built->ctx;
  auto loading = kpm_core::repo::load_listings(ctx, {});
  auto set = co_await std::move(loading);
  if (!set) co_return std::unexpected(set.error().message());

  boundary::kpm::BrowseResult result;
  result.warnings = std::move(set->warnings);
  // Served from the cache as asked: saying so for each listing adds nothing.
  if (ctx.offline) boundary::kpm::drop_offline_notices(result.warnings);

  // An absent or blank search becomes an empty text, which lets every entry through.
  const std::string needle = kpm_core::lower_case(records::trim_white_space(search.value_or("")));
  // Thousands of entries take a while: off the worker threads, so other
  // commands answer meanwhile.
  auto entries = launcher.runtime.blocking([&] {
    // The job refers to locals of this coroutine, which stay alive because it is awaited below
    // before they go.
    const BrowseSource source{set->index, set->listings, ctx.config.approvals, ctx.trusted_keys};
    std::optional<std::string_view> filter;
    if (repository) filter = *repository;
    std::vector<PackageListing> kept;
    for (auto& view : browse_all(source, filter)) {
      if (needle.empty() || matches(view, needle)) kept.push_back(std::move(view));
    }
    sort_by_display_name(kept, false);
    return kept;
  });
  result.packages = co_await std::move(entries);

  // Built from all loaded listings, so neither the repository filter nor the search narrows what
  // goes in.
  result.repositories = repository_views(ctx, set->listings);
  co_return result;
}

boost::asio::awaitable<Reply> kpm_browse(Call& call, std::optional<std::string> repository,
                                         std::optional<std::string> search, bool refresh) {
  auto browsing = browse(launcher_parts(*call.state), std::move(repository), std::move(search), refresh);
  auto result = co_await std::move(browsing);
  co_return reply_of(result);
}

}  // namespace orvane::kpm
