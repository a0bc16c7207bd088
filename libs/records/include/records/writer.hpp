#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/error.hpp"
#include "records/value.hpp"

namespace records {

// Compact: no white space at all (command results, events, messages).
// Pretty: the stored files' form: one member per line, two spaces per level,
// ": " after keys, "{}" and "[]" when empty, no line feed at the end.
enum class Layout { Compact, Pretty };

// A streaming writer. Calls nest as the JSON does:
//   w.begin_object(); w.key("id"); w.string("x"); w.key("n"); w.number(3); w.end_object();
// A failure (a path that is not UTF-8) is kept and returned by finish().
class Writer {
 public:
  explicit Writer(Layout layout = Layout::Compact) : layout_(layout) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);

  void null();
  void boolean(bool b);
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  void number(I v) {
    if constexpr (std::is_signed_v<I>) {
      signed_number(static_cast<std::int64_t>(v));
    } else {
      unsigned_number(static_cast<std::uint64_t>(v));
    }
  }
  void number(double v);
  void number(const Number& n);
  void string(std::string_view s);
  // A path is written as its text; one that is not valid UTF-8 fails the whole write.
  void path(const std::filesystem::path& p);
  // Generic values come out with the names of every object in ascending byte order.
  void value(const Value& v);
  // ... or in the order they are held.
  void value_in_order(const Value& v);
  // Text that is already JSON (kept raw members).
  void raw(std::string_view json);

  void fail(Error e);
  bool failed() const { return error_.has_value(); }
  const std::string& text() const { return out_; }
  std::expected<std::string, Error> finish() &&;

 private:
  void before_value();
  void signed_number(std::int64_t v);
  void unsigned_number(std::uint64_t v);
  void newline_indent(std::size_t depth);
  void write_value(const Value& v, bool sorted);

  Layout layout_;
  std::string out_;
  // One entry per open compound: whether it has an element yet.
  std::vector<bool> has_elements_;
  bool after_key_ = false;
  std::optional<Error> error_;
};

// Appends s as a JSON string (quotes included) with the escaping every writer uses.
void append_escaped(std::string& out, std::string_view s);

}  // namespace records
