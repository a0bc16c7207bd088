#pragma once

// The package manifest (`package.json`): its lenient reading, the strict check
// made before packing, and the two name rules the rest of kpm reuses.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kpm-core/errors.hpp"
#include <records/records.hpp>

namespace kpm_core {

// This package manager's own version.
inline constexpr std::string_view kpm_version = "1.0.2";

}  // namespace kpm_core

namespace kpm_core::manifest {

using StringMap = records::OrderedMap<std::string>;

enum class KpmType : std::uint8_t { sdk, library, tool, template_, content };
std::string_view as_str(KpmType type);
// Exactly one of the five lower-case names.
std::optional<KpmType> parse_kpm_type(std::string_view text);

struct Author {
  std::optional<std::string> name;
  std::optional<std::string> url;
  std::optional<std::string> email;
  friend bool operator==(const Author&, const Author&) = default;
};

// Read leniently: a key of the wrong kind reads as absent or empty.
struct PackageManifest {
  std::string name;
  std::string version;
  StringMap dependencies;
  StringMap kpm_dependencies;
  StringMap kpm_external_dependencies;
  StringMap legacy_folders;
  StringMap legacy_files;
  std::vector<std::string> legacy_packages;
  records::Object raw;  // the whole object in file order, for writing back
  std::optional<std::string> display_name;
  std::optional<std::string> description;
  std::optional<std::string> unity;
  std::optional<std::string> unity_release;
  std::optional<Author> author;
  std::optional<std::string> license;
  std::optional<std::string> tolmek_version;
  std::optional<std::string> type;
  std::optional<std::string> min_kpm;
  bool from_mpm_dependencies = false;
  KpmType kpm_type = KpmType::library;

  static PackageManifest from_json(const records::Object& object);
  // ... keeping the object itself as `raw`, without a copy.
  static PackageManifest from_json(records::Object&& object);
  // One version object of a repository listing.
  static PackageManifest from_listing(const records::Object& version);
  // ... as the listing reader keeps it: member name to raw JSON text.
  static PackageManifest from_listing(const records::OrderedMap<records::RawJson>& version);
};

// The keys only a repository listing may carry, in their fixed order.
inline constexpr std::string_view registry_owned_keys[] = {
    "url", "zipSHA256", "size", "publishedAt", "publisher", "yanked", "yankedReason", "headers", "signature"};

// Skips a byte-order mark; anything but a JSON object is `Error::Invalid`
// about "package.json" with one invalid_json issue.
std::expected<PackageManifest, errors::Error> parse_package_json(std::string_view bytes);
inline std::expected<PackageManifest, errors::Error> read_package_json(std::string_view bytes) {
  return parse_package_json(bytes);
}

// The object packing writes: registry-owned keys dropped, `mpmDependencies`
// renamed to `kpmDependencies` when that key is absent, else dropped.
records::Object normalize_for_pack(const PackageManifest& manifest);

// Whether this kpm is new enough for the package's `minKpm`.
bool min_kpm_satisfied(const PackageManifest& manifest);

// A package name usable as a folder name: 1 to 214 bytes of [A-Za-z0-9._-],
// neither starting nor ending with a dot.
bool is_safe_name(std::string_view name);

// A package id: at most 214 bytes of [a-z0-9._-], at least one dot, and no
// empty part between dots.
bool is_reverse_dns_name(std::string_view name);

struct CheckResult {
  errors::Issues errors;
  errors::Issues warnings;
};

// The strict check before packing, on the text itself.
CheckResult check_package_json(std::string_view bytes);
CheckResult validate(const records::Object& object);

// The key's string, or none: silently when absent, with an invalid_field
// error when it holds anything else.
std::optional<std::string> require_string(errors::Issues& issues, const records::Object& object, std::string_view key);
// The key's string entries in key order, or none when absent or not an
// object; every entry that is not a string is an error and left out.
std::optional<std::vector<std::pair<std::string, std::string>>> check_string_map(errors::Issues& issues,
                                                                                 const records::Object& object,
                                                                                 std::string_view key);

}  // namespace kpm_core::manifest
