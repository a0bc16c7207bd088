#pragma once

// A listing document read in two steps, so a large one is read in one pass
// with few allocations: its outline (the listing record with each version
// kept as its own text), then, per version, only the members the parsed
// listing uses. Both accept exactly the documents RawListing::parse accepts
// or less; where a step refuses a document, RawListing::parse gives the error.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kpm-core/repo.hpp"
#include <records/records.hpp>

namespace kpm_core::repo::outline {

// Read like OrderedMap (document order; a repeated key keeps its first place
// and takes the later value), with a hashed lookup while reading, so thousands
// of packages read in linear time.
template <class V>
struct Map {
  std::vector<std::pair<std::string, V>> items;
};

// A version's object as its text. Anything but an object fails the read where
// it stands, as RawVersion's read does, even when a later repeat of its key
// would take its place.
struct VersionText {
  std::string text;
};

struct Package {
  Map<VersionText> versions;
};

struct Document {
  std::optional<records::Value> name;
  std::optional<std::string> id;
  std::optional<records::Value> author;
  std::optional<std::string> url;
  std::optional<RawMeta> kpm;
  std::optional<Map<Package>> packages;
};

std::expected<Document, records::Error> read_document(std::string_view text);

// The members of one version object that the parsed listing reads, each
// parsed from its own text (a member that does not parse on its own is left
// out, as PackageManifest::from_listing leaves it out), names in byte order.
struct VersionMembers {
  records::Object used;
  std::optional<std::string> publisher;  // the `publisher` member's text
};

// None when the text is not an object whose keys read as RawVersion reads
// them (UTF-8 text, no lone surrogate).
std::optional<VersionMembers> read_version(std::string_view text);

// The member names read_version keeps: every name PackageManifest::from_json
// and the listing's version checks read, in byte order.
extern const std::vector<std::string_view> used_members;

}  // namespace kpm_core::repo::outline
