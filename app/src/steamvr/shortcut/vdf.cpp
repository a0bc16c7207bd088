/*
 * Reads and writes binary VDF as an ordered tree of entries. An entry is a type byte, a
 * zero-terminated key and a payload, and a map closes with byte 8. parse_vdf runs the recursive
 * read_vdf_map over the input with one shared position; write_vdf walks the tree back into bytes.
 * Order, key spelling and the accepted kinds it does not interpret are kept, so an unedited tree
 * is written back byte for byte, which the shortcut pass relies on to detect changes.
 */
#include "steamvr/shortcut/vdf.hpp"

#include <algorithm>
#include <cstring>

#include "records/utf8.hpp"
#include <base/ascii.hpp>

namespace orvane::steamvr::shortcut {

namespace {

constexpr std::uint8_t type_map = 0;
constexpr std::uint8_t type_string = 1;
constexpr std::uint8_t type_int32 = 2;
constexpr std::uint8_t type_end = 8;

// The bytes up to the next zero byte from pos, pos moved past it.
std::optional<std::string> zero_terminated(std::string_view bytes, std::size_t& pos) {
  const auto zero = bytes.find('\0', pos);
  if (zero == std::string_view::npos) return std::nullopt;
  std::string out(bytes.substr(pos, zero - pos));
  pos = zero + 1;
  return out;
}

}  // namespace

// pos is shared with the nested calls and, on success, ends just past this map's end byte. The
// depth limit keeps deeply nested input from exhausting the stack.
std::optional<VdfMap> read_vdf_map(std::string_view bytes, std::size_t& pos, std::size_t depth) {
  if (depth > max_vdf_depth) return std::nullopt;
  VdfMap map;
  for (;;) {
    if (pos >= bytes.size()) return std::nullopt;
    const auto type = static_cast<std::uint8_t>(bytes[pos++]);
    if (type == type_end) return map;
    if (pos >= bytes.size()) return std::nullopt;
    auto key = zero_terminated(bytes, pos);
    if (!key) return std::nullopt;
    VdfEntry entry{std::move(*key), {}};
    switch (type) {
      case type_map: {
        auto nested = read_vdf_map(bytes, pos, depth + 1);
        if (!nested) return std::nullopt;
        entry.value = std::move(*nested);
        break;
      }
      case type_string: {
        if (pos >= bytes.size()) return std::nullopt;
        auto text = zero_terminated(bytes, pos);
        if (!text) return std::nullopt;
        entry.value = std::move(*text);
        break;
      }
      case type_int32:
      case 3:
      case 4:
      case 6:
      case 7:
      case 10: {
        const std::size_t size = (type == 7 || type == 10) ? 8 : 4;
        // pos is at most bytes.size() once the key has been read, so this subtraction cannot wrap.
        if (bytes.size() - pos < size) return std::nullopt;
        const auto payload = bytes.substr(pos, size);
        pos += size;
        if (type == type_int32) {
          // Little-endian: bytes 01 02 00 00 give 1 + 2 * 256 = 513, and four FF bytes give -1.
          std::uint32_t v = 0;
          for (std::size_t i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(payload[i])) << (8 * i);
          entry.value = static_cast<std::int32_t>(v);
        } else {
          entry.value = VdfRaw{type, std::string(payload)};
        }
        break;
      }
      // A kind not listed above has no known length here, so it cannot be skipped and the whole
      // parse fails.
      default: return std::nullopt;
    }
    map.push_back(std::move(entry));
  }
}

std::optional<VdfMap> parse_vdf(std::string_view bytes) {
  std::size_t pos = 0;
  auto root = read_vdf_map(bytes, pos);
  // Bytes left after the root's end byte are refused, since writing the tree back would lose them.
  if (!root || pos != bytes.size()) return std::nullopt;
  return root;
}

// Appends to out. Nested maps recurse and add their own end byte, so an empty map is the single
// byte 08.
void write_vdf(const VdfMap& map, std::string& out) {
  for (const auto& entry : map) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          std::uint8_t type = 0;
          if constexpr (std::is_same_v<T, VdfMap>) type = type_map;
          if constexpr (std::is_same_v<T, std::string>) type = type_string;
          if constexpr (std::is_same_v<T, std::int32_t>) type = type_int32;
          if constexpr (std::is_same_v<T, VdfRaw>) type = v.kind;
          out.push_back(static_cast<char>(type));
          out += entry.key;
          out.push_back('\0');
          if constexpr (std::is_same_v<T, VdfMap>) {
            write_vdf(v, out);
          } else if constexpr (std::is_same_v<T, std::string>) {
            out += v;
            out.push_back('\0');
          } else if constexpr (std::is_same_v<T, std::int32_t>) {
            const auto u = static_cast<std::uint32_t>(v);
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
          } else {
            out += v.bytes;
          }
        },
        entry.value);
  }
  out.push_back(static_cast<char>(type_end));
}

std::string write_vdf(const VdfMap& map) {
  std::string out;
  write_vdf(map, out);
  return out;
}

VdfEntry* find(VdfMap& map, std::string_view name) {
  for (auto& e : map) {
    if (base::iequals(e.key, name)) return &e;
  }
  return nullptr;
}

const VdfEntry* find(const VdfMap& map, std::string_view name) {
  for (const auto& e : map) {
    if (base::iequals(e.key, name)) return &e;
  }
  return nullptr;
}

// Changes the first match in place, keeping its position and correcting the key's case ("appname"
// becomes "AppName"); later duplicates are untouched.
void set(VdfMap& map, std::string_view name, VdfValue value) {
  if (auto* e = find(map, name)) {
    e->key = std::string(name);
    e->value = std::move(value);
    return;
  }
  map.push_back({std::string(name), std::move(value)});
}

void set_if_missing(VdfMap& map, std::string_view name, VdfValue value) {
  if (find(map, name) == nullptr) map.push_back({std::string(name), std::move(value)});
}

// The view points into value, so it must not be used after value is changed or destroyed.
std::optional<std::string_view> text_of(const VdfValue& value) {
  const auto* s = std::get_if<std::string>(&value);
  if (s == nullptr || !records::valid_utf8(*s)) return std::nullopt;
  return std::string_view(*s);
}

}  // namespace orvane::steamvr::shortcut
