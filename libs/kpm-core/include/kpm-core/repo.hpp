#pragma once

// Repository listings as fetched and as cached, read as records (the members
// of a listed version stay raw text until that version is taken); the list of
// repositories an operation reads, with their request headers; and the index
// of every offered version by package name.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <records/records.hpp>

#include "kpm-core/config.hpp"
#include "kpm-core/manifest.hpp"
#include "kpm-core/semver.hpp"

namespace kpm_core::repo {

// One listed version: member name to the member's exact JSON text.
using RawVersion = records::OrderedMap<records::RawJson>;

struct RawPackage {
  records::OrderedMap<RawVersion> versions;
};

struct RawMeta {
  std::optional<std::uint64_t> spec;
  std::optional<std::string> generated_at;
  std::optional<std::string> add_repo_url;
};

struct RawListing {
  std::optional<records::Value> name;
  std::optional<std::string> id;
  std::optional<records::Value> author;
  std::optional<std::string> url;
  std::optional<RawMeta> kpm;
  std::optional<records::OrderedMap<RawPackage>> packages;  // absent differs from empty

  static std::expected<RawListing, records::Error> parse(std::string_view text);
};

// One cached listing.
struct CacheEntry {
  std::string url;
  std::optional<std::string> etag;
  std::string fetched_at;
  std::string body;

  static std::expected<CacheEntry, records::Error> parse(std::string_view text);
};

// The `publisher` member of a listed version.
struct Publisher {
  std::string id;
  std::string handle;
  bool verified = false;

  // Read from a generic value: no positions; an array of more than three
  // values is "invalid length N, expected fewer elements in array".
  static std::expected<Publisher, records::Error> from_value(records::Value value);
  friend bool operator==(const Publisher&, const Publisher&) = default;
};

// KPM_REPO_HEADERS parsed: URL key (trimmed, trailing "/" removed) to its
// (name, value) pairs, keys in first-seen order.
struct EnvRepoHeaders {
  records::OrderedMap<std::vector<std::pair<std::string, std::string>>> by_url;
  friend bool operator==(const EnvRepoHeaders&, const EnvRepoHeaders&) = default;
};

// "<url>|<name>:<value>,...;<url>|..."; malformed pieces and items are skipped.
EnvRepoHeaders parse_repo_headers(std::string_view text);

// One repository a context reads a listing from.
struct RepoEntry {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> missing;  // header names no value was found for
  bool official = false;             // the built-in registry listing only
  friend bool operator==(const RepoEntry&, const RepoEntry&) = default;
};

struct RepoCandidate {
  std::string url;
  bool official = false;
};

// Reads KPM_REPO_HEADERS (unset or not UTF-8: none) and merges.
std::vector<RepoEntry> repositories_with_env_headers(std::string_view registry_listing_url,
                                                     std::span<const config::RepoConfig> configured,
                                                     std::span<const std::string> extra_urls,
                                                     const config::HeaderLookup& lookup);
// Registry first, then the extra URLs, then the configured ones; a URL
// same_url to one already taken is dropped.
std::vector<RepoEntry> merge_repositories(std::string_view registry_listing_url,
                                          std::span<const std::string> extra_urls,
                                          std::span<const config::RepoConfig> configured, const EnvRepoHeaders& env,
                                          const config::HeaderLookup& lookup);
std::vector<RepoEntry> resolve_repo_entries(std::span<const RepoCandidate> candidates,
                                            std::span<const config::RepoConfig> configured, const EnvRepoHeaders& env,
                                            const config::HeaderLookup& lookup);

// The repository a loaded listing came from. Shared by every offer of it.
struct PackageSource {
  std::string url;
  bool official = false;
};

// One offered package version. Shared and never changed once built.
struct ListingVersion {
  semver::Version version;  // its text is the version text
  manifest::PackageManifest manifest;
  bool yanked = false;
  std::optional<std::string> yanked_reason;
  std::optional<Publisher> publisher;
  std::optional<std::string> signature;  // minisign signature text of the archive

  const std::string& version_text() const { return version.text(); }
};

// Withdrawn by the listing: a yanked flag or a yanked reason.
bool is_yanked(const ListingVersion& version);

struct ListedPackage {
  std::string name;
  std::vector<std::shared_ptr<const ListingVersion>> versions;  // listing order
};

// A loaded listing as the index reads it: packages and versions in listing order.
struct Listing {
  std::vector<ListedPackage> packages;
};

// Lets maps keyed by std::string be searched with a string_view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// One offer in the index: the version and the listing it came from.
struct Offer {
  std::shared_ptr<const PackageSource> source;
  std::shared_ptr<const ListingVersion> version;
  std::size_t source_index = 0;  // position of `source` in ListingSet::sources
};

// The loaded listings of one operation, indexed by package name.
class ListingSet {
 public:
  std::vector<std::shared_ptr<const PackageSource>> sources;  // in the order listings were added
  std::unordered_map<std::string, std::vector<Offer>, TextHash, std::equal_to<>> by_name;

  // Appends the source, then every version of every package, in listing order.
  void add_listing(PackageSource source, const Listing& listing);
  // The distinct sources (by URL) offering the name, in index order.
  std::vector<std::shared_ptr<const PackageSource>> sources_of(std::string_view name) const;
  // The first offer of exactly that version text, from exactly that
  // repository URL when one is given.
  const Offer* find_offered(std::string_view name, std::string_view version,
                            std::optional<std::string_view> repository = std::nullopt) const;
  // The name's offers in index order; empty when nobody offers it.
  std::span<const Offer> offers_of(std::string_view name) const;
};

}  // namespace kpm_core::repo

template <>
struct records::Codec<kpm_core::repo::RawPackage> : records::Record<kpm_core::repo::RawPackage> {
  using T = kpm_core::repo::RawPackage;
  static constexpr std::string_view name = "RawPackage";
  static constexpr auto fields = std::tuple(field<&T::versions>("versions").optional());
};

template <>
struct records::Codec<kpm_core::repo::RawMeta> : records::Record<kpm_core::repo::RawMeta> {
  using T = kpm_core::repo::RawMeta;
  static constexpr std::string_view name = "RawMeta";
  static constexpr auto fields = std::tuple(field<&T::spec>("spec").optional().array_required_place(),
                                            field<&T::generated_at>("generatedAt").optional().array_required_place(),
                                            field<&T::add_repo_url>("addRepoUrl").optional().array_required_place());
};

template <>
struct records::Codec<kpm_core::repo::RawListing> : records::Record<kpm_core::repo::RawListing> {
  using T = kpm_core::repo::RawListing;
  static constexpr std::string_view name = "RawListing";
  static constexpr auto fields = std::tuple(field<&T::name>("name").optional().array_required_place(),
                                            field<&T::id>("id").optional().array_required_place(),
                                            field<&T::author>("author").optional().array_required_place(),
                                            field<&T::url>("url").optional().array_required_place(),
                                            field<&T::kpm>("kpm").optional().array_required_place(),
                                            field<&T::packages>("packages").optional().array_required_place());
};

template <>
struct records::Codec<kpm_core::repo::CacheEntry> : records::Record<kpm_core::repo::CacheEntry> {
  using T = kpm_core::repo::CacheEntry;
  static constexpr std::string_view name = "CacheEntry";
  static constexpr auto fields =
      std::tuple(field<&T::url>("url"), field<&T::etag>("etag").optional().array_required_place(),
                 field<&T::fetched_at>("fetchedAt"), field<&T::body>("body"));
};

template <>
struct records::Codec<kpm_core::repo::Publisher> : records::Record<kpm_core::repo::Publisher> {
  using T = kpm_core::repo::Publisher;
  static constexpr std::string_view name = "Publisher";
  static constexpr auto fields = std::tuple(field<&T::id>("id").optional(), field<&T::handle>("handle").optional(),
                                            field<&T::verified>("verified").optional());
};
