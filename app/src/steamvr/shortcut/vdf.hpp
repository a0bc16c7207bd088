#pragma once
// Steam's binary key-value format (binary VDF), read into an ordered tree and
// written back. A file this accepts is rewritten byte for byte: keys, values,
// value types and the order of entries survive, even values it does not
// interpret, and repeated keys stay separate entries.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::steamvr::shortcut {

struct VdfEntry;
// Entries in file order; keys need not be unique.
using VdfMap = std::vector<VdfEntry>;

// A value of a type this does not interpret: its type byte and payload
// (4 bytes for types 3, 4 and 6, 8 for 7 and 10).
struct VdfRaw {
  std::uint8_t kind = 0;
  std::string bytes;
  friend bool operator==(const VdfRaw&, const VdfRaw&) = default;
};

// Map (type 0), String (type 1: raw bytes, not necessarily UTF-8), Int32 (type 2), Raw.
using VdfValue = std::variant<VdfMap, std::string, std::int32_t, VdfRaw>;

struct VdfEntry {
  std::string key;  // raw bytes without a zero byte
  VdfValue value;
  friend bool operator==(const VdfEntry&, const VdfEntry&) = default;
};

// Maps nested deeper than this make the input unreadable (the files the
// launcher writes nest four deep).
inline constexpr std::size_t max_vdf_depth = 32;

// The whole file as the root map; none unless a map body ends exactly at
// the last byte.
std::optional<VdfMap> parse_vdf(std::string_view bytes);
// One map body from `pos`, which moves past its end byte.
std::optional<VdfMap> read_vdf_map(std::string_view bytes, std::size_t& pos, std::size_t depth = 1);
// Appends the map's entries and its end byte.
void write_vdf(const VdfMap& map, std::string& out);
std::string write_vdf(const VdfMap& map);

// Lookups compare keys ignoring ASCII case only, on the first match in order.
VdfEntry* find(VdfMap& map, std::string_view name);
const VdfEntry* find(const VdfMap& map, std::string_view name);
// Replaces the first match's key (in the given case) and value in place, or appends.
void set(VdfMap& map, std::string_view name, VdfValue value);
// Appends only when no entry has the key.
void set_if_missing(VdfMap& map, std::string_view name, VdfValue value);

// A text value read as strict UTF-8; none for any other value or invalid bytes.
std::optional<std::string_view> text_of(const VdfValue& value);

}  // namespace orvane::steamvr::shortcut
