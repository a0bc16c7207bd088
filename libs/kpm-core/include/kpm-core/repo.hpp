#pragma once

// Repository listings: the document as read (the members of a listed version
// stay raw text until that version is taken), its validation into shared
// version records, the cache file of a listing URL, the list of repositories
// an operation reads with their request headers, and the index of every
// offered version by package name.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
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

#include "kpm-core/config.hpp"
#include "kpm-core/errors.hpp"
#include "kpm-core/manifest.hpp"
#include "kpm-core/semver.hpp"
#include <records/records.hpp>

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

// One offered package version. Shared and never changed once built. Read from
// a listing, its manifest holds the members the package manager reads, with an
// empty `raw`; the whole object stays as its text in `listed`, which takes less
// memory than the parsed tree, and listed_manifest() reads it when needed.
struct ListingVersion {
  manifest::PackageManifest manifest{};
  semver::Version version;   // the version key, parsed; its text is the key
  std::string url{};         // archive download URL
  std::string zip_sha256{};  // 64 lower-case hex digits
  std::optional<std::uint64_t> size{};
  std::optional<std::string> published_at{};
  std::optional<Publisher> publisher{};
  manifest::StringMap headers{};           // request headers of the download, in name order
  std::optional<std::string> signature{};  // minisign signature text of the archive
  bool yanked = false;
  std::optional<std::string> yanked_reason{};
  std::string listed{};  // the version's object as the listing has it; empty when not read from one

  const std::string& version_text() const { return version.text(); }
  // The manifest with every member of the listed object in `raw`, as
  // PackageManifest::from_listing reads it; `manifest` itself when not listed.
  manifest::PackageManifest listed_manifest() const;
};

// Withdrawn for the resolver: the flag, or a reason given with it.
bool is_yanked(const ListingVersion& version);

// One package of a parsed listing: its versions in document order.
struct ParsedPackage {
  std::string name;
  std::vector<std::shared_ptr<const ListingVersion>> versions;
};

// A listing document that validated.
struct ParsedListing {
  std::optional<std::uint64_t> spec;
  std::optional<std::string> generated_at;
  std::optional<std::string> add_repo_url;
  std::optional<std::string> url;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> author;
  std::vector<ParsedPackage> packages;  // document order, names distinct
  std::vector<std::string> warnings;    // one per skipped package or version key
  bool no_meta = false;                 // the document has no `kpm` object

  const ParsedPackage* find(std::string_view package) const;
};

// Validates a listing document (a leading byte-order mark skipped). All or
// nothing: any faulty version fails the whole document with `Invalid` about
// "listing", listing every issue in document order; unusable package names
// and version keys are only skipped with a warning. Reads no file.
std::expected<ParsedListing, errors::Error> parse_listing(std::string_view body);

// A string's text, or an object's string member `name`; else none.
std::optional<std::string> author_name(const records::Value& value);

// Each entry as name -> its string, or an empty text for any other value; a
// name already there keeps its place and takes the new value.
void header_pairs(std::span<const records::Member> entries, manifest::StringMap& into);

// The repository a loaded listing came from. Shared by every offer of it.
struct PackageSource {
  std::string url;
  bool official = false;
};

// One repository's loaded listing. Copies share the parsed data.
struct Listing {
  // The repository entry it was read for.
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> missing_headers;
  bool is_registry = false;
  std::optional<std::string> etag;  // of the body it was parsed from
  std::shared_ptr<const ParsedListing> data;
  bool from_cache = false;  // the cache stood in for the repository

  RepoEntry entry() const { return RepoEntry{url, headers, missing_headers, is_registry}; }

  // The cached listing standing in for the repository: `warning` first, then
  // the document's own warnings. A body that does not validate gives
  // parse_listing's error (the warning is dropped).
  static std::expected<std::pair<Listing, std::vector<std::string>>, errors::Error> from_raw(
      const RepoEntry& repository, const CacheEntry& cache_entry, std::string warning);
};
using LoadedRepository = Listing;

// Lets maps keyed by std::string be searched with a string_view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// One offer in the index: the version and the listing it came from.
struct Offer {
  std::shared_ptr<const PackageSource> source;
  std::shared_ptr<const ListingVersion> version;
  std::size_t source_index = 0;  // position of `source` in Index::sources
};

// The loaded listings of one operation, and every offered version by name.
struct ListingSet {
  class Index {
   public:
    std::vector<std::shared_ptr<const PackageSource>> sources;  // in the order listings were added
    std::unordered_map<std::string, std::vector<Offer>, TextHash, std::equal_to<>> by_name;

    // Appends the source, then every version of every package, in listing order.
    void add_listing(PackageSource source, const ParsedListing& listing);
    // The distinct sources (by URL) offering the name, in index order.
    std::vector<std::shared_ptr<const PackageSource>> sources_of(std::string_view name) const;
    // The first offer of exactly that version text, from exactly that
    // repository URL when one is given.
    const Offer* find_offered(std::string_view name, std::string_view version,
                              std::optional<std::string_view> repository = std::nullopt) const;
    // The name's offers in index order; empty when nobody offers it.
    std::span<const Offer> offers_of(std::string_view name) const;
  };

  Index index;
  std::vector<Listing> listings;  // repository order; failed ones left out
  std::vector<std::string> warnings;
  // The warnings of the repositories that could not be asked at all, as
  // they stand in `warnings`: a name none of the others offers may be there.
  std::vector<std::string> unreachable;

  // Each listing under {url, registry flag}, in order.
  static Index build(std::span<const Listing> listings);
};

// The text a cache file holds: compact, keys url, etag (null when none),
// fetchedAt, body.
std::string cache_text(const CacheEntry& entry);

// The cache file of a listing URL: the first 32 hex digits of the SHA-256 of
// the URL without trailing "/", plus ".json", in the cache folder.
std::filesystem::path cache_path(const std::filesystem::path& cache_dir, std::string_view url);
// The cached entry of the URL; a missing, unreadable or malformed file is
// none (and is left alone).
std::optional<CacheEntry> read_cache_entry(const std::filesystem::path& cache_dir, std::string_view url);
// The same for a cache file's path.
std::optional<CacheEntry> read_cache_file(const std::filesystem::path& file);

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
  static constexpr auto fields = std::tuple(
      field<&T::name>("name").optional().array_required_place(), field<&T::id>("id").optional().array_required_place(),
      field<&T::author>("author").optional().array_required_place(),
      field<&T::url>("url").optional().array_required_place(), field<&T::kpm>("kpm").optional().array_required_place(),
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
