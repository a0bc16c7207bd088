#pragma once

// Repository listings as fetched and as cached, read as records. The members
// of a listed version stay raw text until that version is taken.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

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
