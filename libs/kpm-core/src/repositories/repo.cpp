/*
 * Works out which repositories to ask and with which headers, and indexes the listings they return
 * by package name. URLs from the registry, the extra list and the configuration are merged in that
 * order, then given their headers from the configuration and the environment. `ListingSet::build`
 * adds the loaded listings in order, and lookups walk the offers in that same order, so an earlier
 * listing takes precedence.
 */
#include "kpm-core/repo.hpp"

#include <algorithm>
#include <cstdlib>

#include "support/text.hpp"

namespace kpm_core::repo {

std::expected<RawListing, records::Error> RawListing::parse(std::string_view text) {
  return records::from_text<RawListing>(text);
}

std::expected<CacheEntry, records::Error> CacheEntry::parse(std::string_view text) {
  return records::from_text<CacheEntry>(text);
}

std::expected<Publisher, records::Error> Publisher::from_value(records::Value value) {
  return records::from_value<Publisher>(value);
}

}  // namespace kpm_core::repo

namespace kpm_core::repo {

namespace {

std::string_view without_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

}  // namespace

// Entries are parted by `;`, the URL from its headers by `|`, headers by `,`, and name from value
// by the first `:`. So `u/|A: 1,B: 2;v|C: x:y` gives `u` the headers A=1 and B=2, and `v` the
// header C=`x:y`. A value cannot hold `,` or `;`. Malformed parts are dropped silently.
EnvRepoHeaders parse_repo_headers(std::string_view text) {
  EnvRepoHeaders out;
  std::size_t start = 0;
  // `<=` lets an empty last piece through; `start` then becomes size + 1, which ends the loop.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    const std::string_view piece = kpm_core::text::trim(text.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    const std::size_t bar = piece.find('|');
    if (bar == std::string_view::npos) continue;
    const std::string key(without_trailing_slashes(kpm_core::text::trim(piece.substr(0, bar))));
    // A URL named twice adds to its first list. One without usable headers still gets an empty
    // list.
    auto* list = out.by_url.find(key);
    if (list == nullptr) list = &out.by_url.insert_or_assign(key, {});
    const std::string_view items = piece.substr(bar + 1);
    std::size_t item_start = 0;
    while (item_start <= items.size()) {
      const std::size_t item_end = std::min(items.find(',', item_start), items.size());
      const std::string_view item = items.substr(item_start, item_end - item_start);
      item_start = item_end + 1;
      const std::size_t colon = item.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view name = kpm_core::text::trim(item.substr(0, colon));
      if (name.empty()) continue;
      list->emplace_back(std::string(name), std::string(kpm_core::text::trim(item.substr(colon + 1))));
    }
  }
  return out;
}

// Gives one entry per candidate, in the same order, and keeps the headers that could not be
// resolved in the entry's missing list.
std::vector<RepoEntry> resolve_repo_entries(std::span<const RepoCandidate> candidates,
                                            std::span<const config::RepoConfig> configured, const EnvRepoHeaders& env,
                                            const config::HeaderLookup& lookup) {
  std::vector<RepoEntry> out;
  out.reserve(candidates.size());
  for (const auto& candidate : candidates) {
    auto headers = config::Config::repo_headers(candidate.url, configured, env, lookup);
    out.push_back(RepoEntry{candidate.url, std::move(headers.headers), std::move(headers.missing), candidate.official});
  }
  return out;
}

std::vector<RepoEntry> merge_repositories(std::string_view registry_listing_url,
                                          std::span<const std::string> extra_urls,
                                          std::span<const config::RepoConfig> configured, const EnvRepoHeaders& env,
                                          const config::HeaderLookup& lookup) {
  std::vector<RepoCandidate> candidates;
  auto take = [&](std::string_view url, bool official) {
    // The first mention of a URL wins. The registry is taken first, so it stays official even when
    // the configuration names it again.
    for (const auto& known : candidates)
      if (config::same_url(known.url, url)) return;
    candidates.push_back(RepoCandidate{std::string(url), official});
  };
  take(registry_listing_url, true);
  for (const auto& url : extra_urls) take(url, false);
  for (const auto& repo : configured) take(repo.url, false);
  return resolve_repo_entries(candidates, configured, env, lookup);
}

std::vector<RepoEntry> repositories_with_env_headers(std::string_view registry_listing_url,
                                                     std::span<const config::RepoConfig> configured,
                                                     std::span<const std::string> extra_urls,
                                                     const config::HeaderLookup& lookup) {
  EnvRepoHeaders env;
  // Text that is not valid UTF-8 is ignored as a whole, as if the variable were unset.
  if (const char* text = std::getenv("KPM_REPO_HEADERS"); text != nullptr && records::valid_utf8(text)) {
    env = parse_repo_headers(text);
  }
  return merge_repositories(registry_listing_url, extra_urls, configured, env, lookup);
}

// A reason alone is enough, even with the flag false.
bool is_yanked(const ListingVersion& version) { return version.yanked || version.yanked_reason.has_value(); }

void ListingSet::Index::add_listing(PackageSource source, const ParsedListing& listing) {
  // Taken before the push, so it is the position of this source in `sources`.
  const std::size_t index = sources.size();
  auto shared = std::make_shared<const PackageSource>(std::move(source));
  sources.push_back(shared);
  for (const auto& package : listing.packages) {
    if (package.versions.empty()) continue;  // a name is indexed by its offers
    auto it = by_name.find(std::string_view(package.name));
    if (it == by_name.end()) it = by_name.emplace(package.name, std::vector<Offer>{}).first;
    auto& offers = it->second;
    offers.reserve(offers.size() + package.versions.size());
    // The offers of one listing share a single source object, and stay in the listing's order
    // after those of earlier listings.
    for (const auto& version : package.versions) offers.push_back(Offer{shared, version, index});
  }
}

// The span views the index's own storage, so adding another listing can invalidate it. An unknown
// name gives an empty span.
std::span<const Offer> ListingSet::Index::offers_of(std::string_view name) const {
  auto it = by_name.find(name);
  if (it == by_name.end()) return {};
  return it->second;
}

std::vector<std::shared_ptr<const PackageSource>> ListingSet::Index::sources_of(std::string_view name) const {
  std::vector<std::shared_ptr<const PackageSource>> out;
  for (const auto& offer : offers_of(name)) {
    bool known = false;
    for (const auto& source : out) {
      // Compared by URL, so two listings of one URL count as one source; the first one met is
      // kept.
      if (source->url == offer.source->url) {
        known = true;
        break;
      }
    }
    if (!known) out.push_back(offer.source);
  }
  return out;
}

ListingSet::Index ListingSet::build(std::span<const Listing> listings) {
  Index index;
  for (const auto& listing : listings) {
    // Listings without data are passed over and take no index: when the second of three has none,
    // the third gets index 1.
    if (listing.data) index.add_listing(PackageSource{listing.url, listing.is_registry}, *listing.data);
  }
  return index;
}

const Offer* ListingSet::Index::find_offered(std::string_view name, std::string_view version,
                                             std::optional<std::string_view> repository) const {
  for (const auto& offer : offers_of(name)) {
    // An exact text match, so versions that differ only in build metadata stay apart. Without a
    // repository, the earliest listing that offers the version wins.
    if (offer.version->version_text() != version) continue;
    if (repository && offer.source->url != *repository) continue;
    return &offer;
  }
  return nullptr;
}

}  // namespace kpm_core::repo
