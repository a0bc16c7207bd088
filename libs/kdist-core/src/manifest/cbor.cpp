/*
 * Reads CBOR items one after another from a byte span and reports failures as values that render
 * in a fixed textual form. A read takes the initial byte, splits it into major type (top three
 * bits) and info (low five), then lets argument, length or string_body read what follows. The
 * reads share pos_, which stays within the data but may already have moved when a read fails. A
 * container is opened with map or array, walked with next until that returns false, and closed by
 * the caller with leave, which gives back the nesting level.
 */
#include "manifest/cbor.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include <records/utf8.hpp>

namespace kdist_core::manifest::cbor {
namespace {

// Major type 7 with info 31; it ends an indefinite string, array or map.
constexpr std::uint8_t kBreak = 0xFF;

// (Called with a string_view: for a std::string argument, argument-dependent
// lookup would prefer std::quoted wherever <iomanip> is visible.)
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool valid_utf8(std::span<const std::uint8_t> s) {
  return records::valid_utf8(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

}  // namespace

Error Error::custom(std::string message) {
  Error e;
  e.kind = Kind::Custom;
  e.message = std::move(message);
  return e;
}

// Only the pointer is stored, so name has to outlive the error, as a string literal does.
Error Error::mismatch(const char* name, std::uint8_t found) {
  Error e;
  e.kind = Kind::Mismatch;
  e.name = name;
  e.found = found;
  return e;
}

Error Error::eof(const char* name, std::uint64_t missing) {
  Error e;
  e.kind = Kind::Eof;
  e.name = name;
  e.missing = missing;
  return e;
}

Error Error::require_utf8(const char* name) {
  Error e;
  e.kind = Kind::RequireUtf8;
  e.name = name;
  return e;
}

Error Error::require_length(const char* name) {
  Error e;
  e.kind = Kind::RequireLength;
  e.name = name;
  return e;
}

Error Error::depth_overflow(const char* name) {
  Error e;
  e.kind = Kind::DepthOverflow;
  e.name = name;
  return e;
}

std::string Error::render() const {
  switch (kind) {
    case Kind::Custom: return fmt::format("Custom({})", quoted(std::string_view(message)));
    case Kind::Mismatch: return fmt::format("Core(Mismatch {{ name: {}, found: {} }})", quoted(name), found);
    case Kind::Eof: {
      // A shortfall that fits in 16 bits is printed, so 3 gives Small(3); 65,536 gives Big without
      // the number.
      const std::string expect = missing > 65535 ? std::string("Big") : fmt::format("Small({})", missing);
      return fmt::format("Core(Eof {{ name: {}, expect: {} }})", quoted(name), expect);
    }
    case Kind::RequireUtf8: return fmt::format("Core(RequireUtf8 {{ name: {} }})", quoted(name));
    case Kind::RequireLength: return fmt::format("Core(RequireLength {{ name: {}, found: Indefinite }})", quoted(name));
    case Kind::DepthOverflow: return fmt::format("Core(DepthOverflow {{ name: {} }})", quoted(name));
  }
  return {};
}

Result<std::uint8_t> Reader::initial(const char* name) {
  if (pos_ >= data_.size()) return std::unexpected(Error::eof(name, 1));
  return data_[pos_++];
}

Result<std::uint64_t> Reader::argument(std::uint8_t initial, const char* name) {
  const std::uint8_t info = initial & 0x1F;
  // Info 0 to 23 is the value itself; 24 to 27 announce 1, 2, 4 or 8 big-endian bytes. The bytes
  // 19 01 F4 have info 25, so n is 2 and v becomes 1 * 256 + 244 = 500.
  if (info < 24) return info;
  if (info > 27) return std::unexpected(Error::mismatch(name, initial));
  const std::size_t n = std::size_t{1} << (info - 24);
  const std::size_t left = data_.size() - pos_;
  if (left < n) return std::unexpected(Error::eof(name, n - left));
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | data_[pos_ + i];
  pos_ += n;
  return v;
}

Result<std::uint64_t> Reader::length(std::uint8_t initial, const char* name, bool& indefinite) {
  // Info 31 is caught here because argument refuses it. The 0 returned in that case is no real
  // count; next ignores it when indefinite is set.
  indefinite = (initial & 0x1F) == 31;
  if (indefinite) return 0;
  return argument(initial, name);
}

// Counts open containers and tags together. This bounds the recursion in skip, so deeply nested
// input gives an error instead of exhausting the stack: 255 levels may be open, the 256th fails.
Result<void> Reader::enter(const char* name) {
  if (depth_ >= kMaxDepth) return std::unexpected(Error::depth_overflow(name));
  ++depth_;
  return {};
}

Result<std::uint64_t> Reader::unsigned_int(Width width) {
  static constexpr const char* kNames[] = {"u16", "u32", "u64"};
  static constexpr std::uint8_t kWidest[] = {25, 26, 27};
  const auto w = static_cast<std::size_t>(width);
  const char* name = kNames[w];
  auto b = initial(name);
  if (!b) return std::unexpected(b.error());
  // Judged by how the number was written, not by its size: U16 takes info up to 25, so a 5 written
  // in four bytes (info 26) is a mismatch.
  if ((*b >> 5) != 0 || (*b & 0x1F) > kWidest[w]) return std::unexpected(Error::mismatch(name, *b));
  return argument(*b, name);
}

Result<bool> Reader::boolean() {
  auto b = initial("bool");
  if (!b) return std::unexpected(b.error());
  if (*b == 0xF4) return false;
  if (*b == 0xF5) return true;
  return std::unexpected(Error::mismatch("bool", *b));
}

Result<bool> Reader::absent() {
  if (pos_ >= data_.size()) return std::unexpected(Error::eof("option", 1));
  // Any other byte is left in place, so the caller can go on to read the value itself.
  if (data_[pos_] == 0xF6 || data_[pos_] == 0xF7) {
    ++pos_;
    return true;
  }
  return false;
}

// Feeds each chunk of a definite string, or of every chunk of an indefinite
// one, to `sink`. The bytes are all present before any is handed on.
template <typename Sink>
Result<void> Reader::string_body(std::uint8_t initial, const char* name, bool utf8, Sink&& sink) {
  const std::uint8_t major = initial >> 5;
  auto chunk = [&](std::uint8_t head) -> Result<void> {
    auto len = argument(head, name);
    if (!len) return std::unexpected(len.error());
    const std::size_t left = data_.size() - pos_;
    // Compared in 64 bits before narrowing to size_t, so a huge claimed length ends as an error
    // and not as a truncated count.
    if (*len > left) return std::unexpected(Error::eof(name, *len - left));
    const auto bytes = data_.subspan(pos_, static_cast<std::size_t>(*len));
    // Each chunk has to be valid by itself, so a character split across two chunks is refused.
    if (utf8 && !valid_utf8(bytes)) return std::unexpected(Error::require_utf8(name));
    pos_ += bytes.size();
    sink(bytes);
    return {};
  };
  if ((initial & 0x1F) != 31) return chunk(initial);
  for (;;) {
    if (pos_ >= data_.size()) return std::unexpected(Error::eof("break", 1));
    const std::uint8_t head = data_[pos_++];
    if (head == kBreak) return {};
    if ((head >> 5) != major) return std::unexpected(Error::mismatch(name, head));
    if ((head & 0x1F) == 31) return std::unexpected(Error::require_length(name));
    if (auto r = chunk(head); !r) return r;
  }
}

Result<std::string> Reader::text(const char* name) {
  auto b = initial(name);
  if (!b) return std::unexpected(b.error());
  if ((*b >> 5) != 3) return std::unexpected(Error::mismatch(name, *b));
  std::string out;
  // Errors from here on name "str", whatever name the caller gave.
  auto r = string_body(*b, "str", true, [&](std::span<const std::uint8_t> s) {
    out.append(reinterpret_cast<const char*>(s.data()), s.size());
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

Result<void> Reader::bytes(std::uint8_t* out, std::size_t cap, std::uint64_t& total) {
  auto b = initial("bytes");
  if (!b) return std::unexpected(b.error());
  if ((*b >> 5) != 2) return std::unexpected(Error::mismatch("bytes", *b));
  total = 0;
  return string_body(*b, "bytes", false, [&](std::span<const std::uint8_t> s) {
    // The test keeps cap - total from wrapping. With cap 32 and two chunks of 20 bytes, 20 and
    // then 12 are copied and total ends at 40, which lets the caller notice the excess.
    if (total < cap) {
      const std::size_t n = std::min<std::uint64_t>(cap - total, s.size());
      std::memcpy(out + total, s.data(), n);
    }
    total += s.size();
  });
}

Result<Container> Reader::map() {
  auto b = initial("map");
  if (!b) return std::unexpected(b.error());
  if ((*b >> 5) != 5) return std::unexpected(Error::mismatch("map", *b));
  Container c;
  auto n = length(*b, "map", c.indefinite);
  if (!n) return std::unexpected(n.error());
  // One count covers a whole pair, so the caller reads a key and a value after each true from
  // next.
  c.remaining = *n;
  if (auto e = enter("map"); !e) return std::unexpected(e.error());
  return c;
}

Result<Container> Reader::array() {
  auto b = initial("array");
  if (!b) return std::unexpected(b.error());
  if ((*b >> 5) != 4) return std::unexpected(Error::mismatch("array", *b));
  Container c;
  auto n = length(*b, "array", c.indefinite);
  if (!n) return std::unexpected(n.error());
  c.remaining = *n;
  if (auto e = enter("array"); !e) return std::unexpected(e.error());
  return c;
}

Result<bool> Reader::next(Container& c) {
  if (!c.indefinite) {
    if (c.remaining == 0) return false;
    --c.remaining;
    return true;
  }
  if (pos_ >= data_.size()) return std::unexpected(Error::eof("break", 1));
  if (data_[pos_] == kBreak) {
    ++pos_;
    return false;
  }
  return true;
}

Result<void> Reader::skip() {
  auto b = initial("any");
  if (!b) return std::unexpected(b.error());
  const std::uint8_t major = *b >> 5;
  switch (major) {
    case 0:
    case 1: {
      if ((*b & 0x1F) == 31) return std::unexpected(Error::mismatch("any", *b));
      auto v = argument(*b, "any");
      if (!v) return std::unexpected(v.error());
      return {};
    }
    case 2:
    // Skipped text is not checked for UTF-8; its lengths and chunk structure still are.
    case 3: return string_body(*b, major == 2 ? "bytes" : "str", false, [](std::span<const std::uint8_t>) {});
    case 4:
    case 5: {
      const char* name = major == 4 ? "array" : "map";
      Container c;
      auto n = length(*b, name, c.indefinite);
      if (!n) return std::unexpected(n.error());
      c.remaining = *n;
      if (auto e = enter(name); !e) return e;
      for (;;) {
        auto more = next(c);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (auto r = skip(); !r) return r;
        // A map entry is two items. A break in the value's place reaches this skip as an item and
        // is refused, so an indefinite map can't end on a lone key.
        if (major == 5) {
          if (auto r = skip(); !r) return r;
        }
      }
      leave();
      return {};
    }
    case 6: {
      if ((*b & 0x1F) == 31) return std::unexpected(Error::mismatch("any", *b));
      auto v = argument(*b, "any");
      if (!v) return std::unexpected(v.error());
      // A tag is followed by exactly one item. It takes a level of its own because chained tags
      // recurse too.
      if (auto e = enter("tag"); !e) return e;
      auto r = skip();
      leave();
      return r;
    }
    default: {
      // Major type 7: below 24 the item is complete, as with false, true and null; 24 to 27 carry
      // 1, 2, 4 or 8 more bytes, which are stepped over unread.
      const std::uint8_t info = *b & 0x1F;
      if (info < 24) return {};
      if (info > 27) return std::unexpected(Error::mismatch("any", *b));  // reserved or a stray break
      const std::size_t n = std::size_t{1} << (info - 24);
      const std::size_t left = data_.size() - pos_;
      if (left < n) return std::unexpected(Error::eof("any", n - left));
      pos_ += n;
      return {};
    }
  }
}

}  // namespace kdist_core::manifest::cbor
