#include "repositories/listing_outline.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <unordered_map>

namespace {

// Skipping checks a string's syntax only. A key is read as text, so a byte
// outside ASCII or an escaped surrogate may make one that RawVersion refuses.
bool may_hold_keys_that_are_no_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) return true;
    if (c == '\\' && i + 2 < text.size() && text[i + 1] == 'u' && (text[i + 2] == 'd' || text[i + 2] == 'D'))
      return true;
  }
  return false;
}

// The version's keys read as RawVersion reads them, its values skipped.
bool keys_read(std::string_view text) {
  records::Reader r(text);
  return records::read_members(r, [&](std::string_view) { return r.skip(); });
}

}  // namespace

namespace records {

template <class V>
struct Codec<kpm_core::repo::outline::Map<V>> {
  static bool read(Reader& r, kpm_core::repo::outline::Map<V>& out) {
    // A few entries are found by a scan; past that, by a hash of the names.
    constexpr std::size_t scanned = 16;
    out.items.clear();
    std::unordered_map<std::string, std::size_t> where;
    return read_members(r, [&](std::string_view key) {
      std::string name(key);
      V value{};
      if (!Codec<V>::read(r, value)) return false;
      auto& items = out.items;
      std::size_t found = items.size();
      if (items.size() <= scanned) {
        for (std::size_t i = 0; i < items.size(); ++i)
          if (items[i].first == name) found = i;
      } else {
        if (where.empty())
          for (std::size_t i = 0; i < items.size(); ++i) where.emplace(items[i].first, i);
        if (auto it = where.find(name); it != where.end()) found = it->second;
      }
      if (found < items.size()) {
        items[found].second = std::move(value);
        return true;
      }
      if (!where.empty()) where.emplace(name, items.size());
      items.emplace_back(std::move(name), std::move(value));
      return true;
    });
  }
};

template <>
struct Codec<kpm_core::repo::outline::VersionText> {
  static bool read(Reader& r, kpm_core::repo::outline::VersionText& out) {
    if (!r.read_raw(out.text)) return false;
    // Its syntax is checked, so an object is its first byte. The text here
    // is never shown: RawListing::parse gives the document's error.
    if (out.text.empty() || out.text.front() != '{') return r.fail_here(Error(ErrorCode::InvalidType, "not a map"));
    if (may_hold_keys_that_are_no_text(out.text) && !keys_read(out.text))
      return r.fail_here(Error(ErrorCode::InvalidUnicodeCodePoint, "a key is no text"));
    return true;
  }
};

// The same records as RawPackage and RawListing, under their names.
template <>
struct Codec<kpm_core::repo::outline::Package> : Record<kpm_core::repo::outline::Package> {
  using T = kpm_core::repo::outline::Package;
  static constexpr std::string_view name = "RawPackage";
  static constexpr auto fields = std::tuple(field<&T::versions>("versions").optional());
};

template <>
struct Codec<kpm_core::repo::outline::Document> : Record<kpm_core::repo::outline::Document> {
  using T = kpm_core::repo::outline::Document;
  static constexpr std::string_view name = "RawListing";
  static constexpr auto fields = std::tuple(
      field<&T::name>("name").optional().array_required_place(), field<&T::id>("id").optional().array_required_place(),
      field<&T::author>("author").optional().array_required_place(),
      field<&T::url>("url").optional().array_required_place(), field<&T::kpm>("kpm").optional().array_required_place(),
      field<&T::packages>("packages").optional().array_required_place());
};

}  // namespace records

namespace kpm_core::repo::outline {

// What PackageManifest::from_json reads, and what the listing's checks read
// beside it. A name either reads that is missing here reads as absent from
// listed versions: keep the two in step.
const std::vector<std::string_view> used_members = [] {
  std::vector<std::string_view> names{
      // the manifest
      "name", "version", "dependencies", "kpmDependencies", "mpmDependencies", "kpmExternalDependencies",
      "legacyFolders", "legacyFiles", "legacyPackages", "displayName", "description", "unity", "unityRelease", "author",
      "license", "tolmekVersion", "type", "minKpm", "kpmType",
      // the listing's own members
      "url", "zipSHA256", "size", "publishedAt", "publisher", "yanked", "yankedReason", "mpm-get", "headers",
      "signature"};
  std::ranges::sort(names);
  return names;
}();

std::expected<Document, records::Error> read_document(std::string_view text) {
  return records::from_text<Document>(text);
}

std::optional<VersionMembers> read_version(std::string_view text) {
  const std::size_t count = used_members.size();
  // The last text of each used name (a repeated name takes the later value),
  // in buffers kept from one version to the next.
  thread_local std::vector<std::string> texts;
  thread_local std::vector<bool> present;
  texts.resize(count);
  present.assign(count, false);
  records::Reader r(text);
  const bool read = records::read_members(r, [&](std::string_view key) {
    const auto at = std::ranges::lower_bound(used_members, key);
    if (at == used_members.end() || *at != key) return r.skip();
    const auto slot = static_cast<std::size_t>(at - used_members.begin());
    present[slot] = true;
    return r.read_raw(texts[slot]);
  });
  if (!read || !r.end_document()) return std::nullopt;

  VersionMembers out;
  for (std::size_t i = 0; i < count; ++i) {
    if (!present[i]) continue;
    // Each member is a document of its own, so its nesting starts afresh.
    auto value = records::parse(texts[i]);
    if (value) out.used.push_back(std::string(used_members[i]), std::move(*value));
    if (used_members[i] == "publisher") out.publisher = texts[i];
  }
  return out;
}

}  // namespace kpm_core::repo::outline
