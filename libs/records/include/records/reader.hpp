#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/error.hpp"
#include "records/value.hpp"

namespace records {

// The pull reader that every codec reads through. It reads either JSON text
// (with positions, duplicate detection by the records, depth limit 127) or an
// already-parsed Value (no positions). Every method returns false once the read
// has failed; the first failure is kept in error().
//
// Compounds follow one pattern:
//   bool is_array;
//   if (!r.begin_record(expecting, allow_array, is_array)) return false;
//   ... next_key / next_element, read the values ...
//   return r.finish(ok, is_array);
// finish() closes the compound and gives failures raised by the compound itself
// (missing, duplicate, length) the position where the compound ended.
class Reader {
 public:
  // How an already-parsed value reports an over-long record array: a parsed
  // JSON message ("fewer elements in array") or a buffered value of a tagged
  // or untagged choice ("N elements in sequence").
  enum class ValueMode { Json, Buffered };

  explicit Reader(std::string_view text);
  explicit Reader(const std::string& text) : Reader(std::string_view(text)) {}
  explicit Reader(const char* text) : Reader(std::string_view(text)) {}
  // The reader keeps a view of the text: a temporary string would dangle.
  explicit Reader(std::string&&) = delete;
  explicit Reader(const Value& value, ValueMode mode = ValueMode::Json);

  bool is_text() const { return value_root_ == nullptr; }
  // A command argument arrives inside a message that was parsed whole, where
  // a name given twice in one object keeps only its later value: a record
  // read this way takes the later value of a key repeated under the same
  // name, unless the record itself refuses repeats. A key and its second name
  // together are still refused. Text and stored values stay strict.
  void take_later_repeats() { later_repeats_ = true; }
  bool takes_later_repeats() const { return later_repeats_; }
  // Text mode: allow up to `levels` nested arrays and objects (127 unless set).
  void set_max_depth(int levels) { remaining_depth_ = levels + 1; }

  // Kinds of the next value, without consuming it (text: after white space).
  enum class Next { End, Null, Bool, Number, String, Array, Object, Other };
  Next peek();

  // Scalars. `expecting` is the expectation text of the failure.
  bool read_bool(bool& out, std::string_view expecting = "a boolean");
  bool read_number(Number& out, std::string_view expecting);
  bool read_string(std::string& out, std::string_view expecting = "a string");
  // Reads the string into a view that lives until the next read.
  bool read_string_view(std::string_view& out, std::string_view expecting = "a string");
  bool read_unit(std::string_view expecting = "unit");
  // Consumes a null and sets is_null, or leaves any other value in place.
  bool read_null(bool& is_null);

  // Compounds.
  bool begin_array(std::string_view expecting = "a sequence");
  bool begin_object(std::string_view expecting = "a map");
  bool begin_record(std::string_view expecting, bool allow_array, bool& is_array);
  bool next_element(bool& has);
  // The key view lives until the next read.
  bool next_key(std::string_view& key, bool& has);
  bool finish(bool ok, bool is_array);
  // Number of elements of the array being read (value mode only), for length texts.
  std::size_t array_length() const;

  // Externally tagged words: a string, or an object with a single key. After a
  // true `has_payload` the caller reads the payload, then calls end_variant.
  bool begin_variant(std::string_view& word, bool& has_payload);
  bool end_variant(bool ok, bool had_payload);

  // Skips a value, checking its syntax only; the depth of skipped values is not
  // counted and the walk does not recurse.
  bool skip();
  // A generic value (objects: a repeated name keeps its first position and the later value).
  bool read_value(Value& out);
  // Like read_value, but repeated names are all kept (buffer of a tagged or untagged choice).
  bool read_buffer(Value& out);
  // The exact text of the next value (syntax checked, depth not counted).
  bool read_raw(std::string& out);

  // After the top-level value: only white space may follow.
  bool end_document();

  // Failures. fail() records a failure raised by a compound (positioned by its
  // finish()); fail_here() one raised at a scalar (positioned now).
  bool fail(Error e);
  bool fail_here(Error e);
  // "invalid type: <found>, expected <expecting>" for the next value.
  bool invalid_type(std::string_view expecting);
  bool failed() const { return error_.has_value(); }
  const Error& error() const { return *error_; }
  Error take_error();
  // Position now (text mode); used to fix positions of adopted failures.
  Position position() const;

 private:
  struct Frame {
    const Value* container;
    std::size_t index;
  };

  // text
  int peek_byte() const { return pos_ < size_ ? static_cast<unsigned char>(data_[pos_]) : -1; }
  int skip_ws();
  bool consume_colon();
  Position position_at(std::size_t index) const;
  Position peek_position() const;
  bool error_at(ErrorCode code);    // position now
  bool peek_error(ErrorCode code);  // position of the next byte
  bool enter();                     // depth check before '[' or '{'
  void leave() { ++remaining_depth_; }
  bool parse_ident(const char* rest);
  bool parse_str(std::string_view& out);
  bool parse_escape(std::string& into);
  bool parse_unicode_escape(std::string& into);
  bool decode_hex(std::uint16_t& out);
  bool ignore_str();
  bool ignore_escape();
  bool parse_number(bool positive, Number& out);
  bool ignore_number();
  bool text_invalid_type(std::string_view expecting);
  bool end_seq();
  bool end_map();
  bool text_begin(int open, std::string_view expecting);
  bool text_value(Value& out, bool keep_repeats);
  // skip(), step by step
  enum class SkipNext { fault, done, element };
  bool skip_token(char& opened);
  SkipNext skip_to_next_element(char& frame, bool accept_comma);
  bool skip_member_key();

  // value
  const Value& current() const { return *cur_; }
  bool value_invalid_type(const Value& v, std::string_view expecting);

  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  int remaining_depth_ = 128;
  bool pending_colon_ = false;
  std::vector<bool> first_;  // per open compound: no element read yet
  std::string scratch_;
  std::string key_scratch_;
  std::vector<char> skip_stack_;

  const Value* value_root_ = nullptr;
  const Value* cur_ = nullptr;
  std::vector<Frame> frames_;
  ValueMode mode_ = ValueMode::Json;
  bool later_repeats_ = false;

  std::optional<Error> error_;
};

// The found part of an invalid-type or invalid-value text for a value.
std::string describe(const Value& v);
std::string describe(const Number& n);
// A string as the found part shows it: double quotes, with quotes, backslashes
// and control characters escaped.
std::string debug_quote(std::string_view s);
// Shortest text that reads back to the same double, with ".0" on whole values.
std::string format_double(double v);

}  // namespace records
