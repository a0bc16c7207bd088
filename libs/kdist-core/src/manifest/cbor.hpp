#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

// A strict CBOR reader over one in-memory document. It reports the width an
// integer was written with, definite versus indefinite lengths and exactly
// where the input ran out, which the manifest errors name. Nothing is
// allocated from a length the input merely claims.
namespace kdist_core::manifest::cbor {

inline constexpr unsigned kMaxDepth = 255;

struct Error {
  enum class Kind : std::uint8_t { Custom, Mismatch, Eof, RequireUtf8, RequireLength, DepthOverflow };
  Kind kind = Kind::Custom;
  std::string message;        // Custom
  const char* name = "";      // every Core kind
  std::uint8_t found = 0;     // Mismatch: the item's initial byte
  std::uint64_t missing = 0;  // Eof: bytes still needed

  static Error custom(std::string message);
  static Error mismatch(const char* name, std::uint8_t found);
  static Error eof(const char* name, std::uint64_t missing);
  static Error require_utf8(const char* name);
  static Error require_length(const char* name);
  static Error depth_overflow(const char* name);

  // `Custom("...")` or `Core(Kind { field: value, ... })`.
  std::string render() const;
};

template <typename T>
using Result = std::expected<T, Error>;

// An open map or array.
struct Container {
  bool indefinite = false;
  std::uint64_t remaining = 0;  // entries (maps) or items (arrays) left when definite
};

enum class Width : std::uint8_t { U16, U32, U64 };

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  // Major type 0 whose argument takes at most the width's bytes.
  Result<std::uint64_t> unsigned_int(Width width);
  Result<bool> boolean();
  // Consumes a null or undefined and says whether there was one.
  Result<bool> absent();
  // A text string, definite or made of definite chunks. `name` is what a
  // non-text item is reported as.
  Result<std::string> text(const char* name = "str");
  // A byte string; only its first `cap` bytes are kept in `out`, `total`
  // gets the full length.
  Result<void> bytes(std::uint8_t* out, std::size_t cap, std::uint64_t& total);

  Result<Container> map();
  Result<Container> array();
  // Whether the container holds one more entry or item; consumes the break.
  Result<bool> next(Container& c);
  void leave() { --depth_; }

  // Skips one well-formed item of any kind.
  Result<void> skip();

 private:
  Result<std::uint8_t> initial(const char* name);
  Result<std::uint64_t> argument(std::uint8_t initial, const char* name);
  Result<std::uint64_t> length(std::uint8_t initial, const char* name, bool& indefinite);
  Result<void> enter(const char* name);
  template <typename Sink>
  Result<void> string_body(std::uint8_t initial, const char* name, bool utf8, Sink&& sink);

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  unsigned depth_ = 0;
};

}  // namespace kdist_core::manifest::cbor
