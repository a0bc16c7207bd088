/*
 * Pulls JSON apart on demand, from text or from an already parsed Value, behind the same calls. In
 * text a byte index moves forward and a stack notes whether each open compound still awaits its
 * first element; over a Value, a stack of frames holds the container and the next index. A
 * successful begin must be matched by finish, or begin_variant by end_variant, even after a
 * failure. The first error sticks: later reads return false at once. A key leaves its colon
 * pending, and whichever call handles the value consumes it.
 */
#include "records/reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "records/utf8.hpp"
#include "records/writer.hpp"

namespace records {

namespace {

// Takes an int so that the -1 which skip_ws returns at the end of the text simply counts as no
// digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_val(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point in one to four bytes: U+00E9 becomes C3 A9. Surrogates are not checked
// here; parse_unicode_escape refuses or combines them first.
void push_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// True for bytes that end the fast scan of a string.
inline bool string_stop(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// An integer's value: "-0" is the integer 0, as "0" is; one below the
// smallest 64-bit integer is kept as a double.
Number integer_number(bool positive, std::uint64_t magnitude) {
  // Negating in unsigned arithmetic also covers the smallest 64-bit integer, whose magnitude of
  // 2^63 does not fit a signed one. For 5 the wrapped result converts to -5.
  if (positive || magnitude == 0) return Number::from(magnitude);
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return Number::from(-static_cast<double>(magnitude));
  return Number{Number::Kind::Signed, 0, static_cast<std::int64_t>(0 - magnitude), 0};
}

}  // namespace

// The text is borrowed, not copied, so it must outlive the reader and the views it hands out.
Reader::Reader(std::string_view text) : data_(text.data()), size_(text.size()) {}

Reader::Reader(const Value& value, ValueMode mode) : value_root_(&value), cur_(&value), mode_(mode) {}

// ---------------------------------------------------------------------------
// Failures and positions

Position Reader::position_at(std::size_t index) const {
  index = std::min(index, size_);
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < index; ++k) {
    if (data_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return Position{line, index - line_start};
}

// The column here is that of the last byte consumed, which suits errors found after taking a byte.
// peek_position counts one byte further and so names the byte that was looked at but not taken; at
// the end of the text both agree.
Position Reader::position() const { return position_at(pos_); }
Position Reader::peek_position() const { return position_at(std::min(pos_ + 1, size_)); }

// Keeps an earlier error and adds no position. In text, finish can still supply one once the
// compound has been closed.
bool Reader::fail(Error e) {
  if (!error_) error_ = std::move(e);
  return false;
}

// Adds the current position in text unless the error already carries one. Use it when the place of
// the mismatch matters, and fail when the end of the enclosing compound should be named.
bool Reader::fail_here(Error e) {
  if (!error_) {
    if (is_text() && !e.position()) e.set_position(position());
    error_ = std::move(e);
  }
  return false;
}

bool Reader::error_at(ErrorCode code) {
  if (!error_) error_ = Error::syntax(code, position());
  return false;
}

bool Reader::peek_error(ErrorCode code) {
  if (!error_) error_ = Error::syntax(code, peek_position());
  return false;
}

// Needs a recorded error, since the optional is read without a check. Afterwards the reader counts
// as not failed, which finish uses to run its closing step.
Error Reader::take_error() {
  Error e = std::move(*error_);
  error_.reset();
  return e;
}

// ---------------------------------------------------------------------------
// Text primitives

int Reader::skip_ws() {
  while (pos_ < size_) {
    char c = data_[pos_];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++pos_;
    } else {
      // The unsigned cast keeps bytes from 0x80 up positive; otherwise 0xFF could be mistaken for
      // the -1 that marks the end.
      return static_cast<unsigned char>(c);
    }
  }
  return -1;
}

bool Reader::consume_colon() {
  // The flag is cleared before looking, so the colon is demanded once even when it is missing. The
  // byte found in its place is left unread and named by the error: in {"a" 1} that is column 6.
  pending_colon_ = false;
  int c = skip_ws();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c == -1) return peek_error(ErrorCode::EofWhileParsingObject);
  return peek_error(ErrorCode::ExpectedColon);
}

bool Reader::enter() {
  // Reaching zero is already the failure, so one level fewer than the starting count can be open
  // at once. leave() gives the level back when the compound is closed.
  if (--remaining_depth_ == 0) return peek_error(ErrorCode::RecursionLimitExceeded);
  return true;
}

// The caller has consumed the first letter. A wrong byte is taken before it is compared, so the
// error names that byte: "nulx" fails at column 4.
bool Reader::parse_ident(const char* rest) {
  for (; *rest; ++rest) {
    if (pos_ >= size_) return error_at(ErrorCode::EofWhileParsingValue);
    if (data_[pos_++] != *rest) return error_at(ErrorCode::ExpectedSomeIdent);
  }
  return true;
}

bool Reader::decode_hex(std::uint16_t& out) {
  // With fewer than four bytes left the index jumps to the end, so the error points at the end of
  // the text.
  if (pos_ + 4 > size_) {
    pos_ = size_;
    return error_at(ErrorCode::EofWhileParsingString);
  }
  int n = 0;
  bool bad = false;
  for (int k = 0; k < 4; ++k) {
    int v = hex_val(static_cast<unsigned char>(data_[pos_ + k]));
    if (v < 0) bad = true;
    n = (n << 4) + (v < 0 ? 0 : v);
  }
  // All four bytes are consumed before a bad digit is reported, so the position is that of the
  // fourth byte whichever one was wrong.
  pos_ += 4;
  if (bad) return error_at(ErrorCode::InvalidEscape);
  out = static_cast<std::uint16_t>(n);
  return true;
}

bool Reader::parse_unicode_escape(std::string& into) {
  std::uint16_t n = 0;
  if (!decode_hex(n)) return false;
  // A trailing surrogate cannot come first. It shares its error text with a leading one that has
  // no proper partner.
  if (n >= 0xDC00 && n <= 0xDFFF) return error_at(ErrorCode::LoneLeadingSurrogateInHexEscape);
  if (n < 0xD800 || n > 0xDBFF) {
    push_utf8(into, n);
    return true;
  }
  if (pos_ >= size_) return error_at(ErrorCode::EofWhileParsingString);
  if (data_[pos_] != '\\') {
    // The unexpected byte is consumed so that the error names it; the same holds for the check for
    // 'u' below.
    ++pos_;
    return error_at(ErrorCode::UnexpectedEndOfHexEscape);
  }
  ++pos_;
  if (pos_ >= size_) return error_at(ErrorCode::EofWhileParsingString);
  if (data_[pos_] != 'u') {
    ++pos_;
    return error_at(ErrorCode::UnexpectedEndOfHexEscape);
  }
  ++pos_;
  std::uint16_t n2 = 0;
  if (!decode_hex(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return error_at(ErrorCode::LoneLeadingSurrogateInHexEscape);
  std::uint32_t cp = ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
  push_utf8(into, cp);
  return true;
}

bool Reader::parse_escape(std::string& into) {
  if (pos_ >= size_) return error_at(ErrorCode::EofWhileParsingString);
  char c = data_[pos_++];
  switch (c) {
    case '"': into.push_back('"'); return true;
    case '\\': into.push_back('\\'); return true;
    case '/': into.push_back('/'); return true;
    case 'b': into.push_back('\b'); return true;
    case 'f': into.push_back('\f'); return true;
    case 'n': into.push_back('\n'); return true;
    case 'r': into.push_back('\r'); return true;
    case 't': into.push_back('\t'); return true;
    case 'u': return parse_unicode_escape(into);
    default: return error_at(ErrorCode::InvalidEscape);
  }
}

// After the opening quote. `out` points into the text or into scratch_.
bool Reader::parse_str(std::string_view& out) {
  // Start of the run not yet copied. Text is copied to scratch_ only when an escape turns up: for
  // a\nb the run "a" is appended, then the line feed, and start moves to "b", which is appended at
  // the closing quote.
  std::size_t start = pos_;
  bool copied = false;
  // Clearing the buffer ends the life of a view that an earlier call returned into it. Code that
  // reads on while holding such a view must copy it first, as next_key does.
  scratch_.clear();
  for (;;) {
    while (pos_ < size_ && !string_stop(static_cast<unsigned char>(data_[pos_]))) ++pos_;
    if (pos_ == size_) return error_at(ErrorCode::EofWhileParsingString);
    char c = data_[pos_];
    if (c == '"') {
      if (!copied) {
        out = std::string_view(data_ + start, pos_ - start);
      } else {
        scratch_.append(data_ + start, pos_ - start);
        out = scratch_;
      }
      ++pos_;
      // Checked on the whole result once the closing quote is consumed, so invalid bytes are
      // reported at the end of the string and not where they stand.
      if (!valid_utf8(out)) return error_at(ErrorCode::InvalidUnicodeCodePoint);
      return true;
    }
    if (c == '\\') {
      scratch_.append(data_ + start, pos_ - start);
      copied = true;
      ++pos_;
      if (!parse_escape(scratch_)) return false;
      start = pos_;
      continue;
    }
    // The control byte is consumed before the error is set, so the position names it.
    ++pos_;
    return error_at(ErrorCode::ControlCharacterWhileParsingString);
  }
}

bool Reader::ignore_escape() {
  if (pos_ >= size_) return error_at(ErrorCode::EofWhileParsingString);
  char c = data_[pos_++];
  switch (c) {
      // clang-format off: the escapes as one list
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return true;
    // clang-format on
    case 'u': {
      // The value is dropped; the call is made for its check of the four hex digits.
      std::uint16_t n;
      return decode_hex(n);
    }
    default: return error_at(ErrorCode::InvalidEscape);
  }
}

// Skipped strings are checked for syntax only: their bytes and surrogates are not validated.
bool Reader::ignore_str() {
  for (;;) {
    while (pos_ < size_ && !string_stop(static_cast<unsigned char>(data_[pos_]))) ++pos_;
    if (pos_ == size_) return error_at(ErrorCode::EofWhileParsingString);
    char c = data_[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      ++pos_;
      if (!ignore_escape()) return false;
      continue;
    }
    return error_at(ErrorCode::ControlCharacterWhileParsingString);
  }
}

// After the minus sign, if any.
bool Reader::parse_number(bool positive, Number& out) {
  // from_chars needs the minus sign, so the start steps back over the one the caller consumed.
  // With positive false, the byte before the index must therefore be that sign.
  std::size_t start = positive ? pos_ : pos_ - 1;
  if (pos_ >= size_) return error_at(ErrorCode::EofWhileParsingValue);
  char c = data_[pos_++];
  std::uint64_t sig = 0;
  bool is_float = false;
  std::size_t int_digits = 0;
  if (c == '0') {
    // A leading zero must stand alone: "01" is refused at the 1.
    if (is_digit(peek_byte())) return peek_error(ErrorCode::InvalidNumber);
  } else if (c >= '1' && c <= '9') {
    sig = static_cast<std::uint64_t>(c - '0');
    int_digits = 1;
    while (is_digit(peek_byte())) {
      std::uint64_t d = static_cast<std::uint64_t>(data_[pos_] - '0');
      // Tests for overflow before multiplying. With 1844674407370955161 collected, a further 5
      // still fits and gives the largest 64-bit value, while a 6 turns the number into a float.
      // Later digits are then only counted, and from_chars reads them again from the text.
      if (!is_float && (sig > (UINT64_MAX - d) / 10)) is_float = true;  // too long for 64 bits
      if (!is_float) sig = sig * 10 + d;
      ++int_digits;
      ++pos_;
    }
  } else {
    return error_at(ErrorCode::InvalidNumber);
  }
  // Tells a true zero from a number too small to represent; a nonzero fraction digit clears it
  // below.
  bool all_zero = sig == 0 && !is_float;
  long exp_part = 0;
  if (peek_byte() == '.') {
    is_float = true;
    ++pos_;
    std::size_t digits = 0;
    while (is_digit(peek_byte())) {
      if (data_[pos_] != '0') all_zero = false;
      ++pos_;
      ++digits;
    }
    if (digits == 0) {
      // "1.x" is an invalid number, while "1." at the end of the text is an unexpected end.
      if (pos_ < size_) return peek_error(ErrorCode::InvalidNumber);
      return peek_error(ErrorCode::EofWhileParsingValue);
    }
  }
  if (peek_byte() == 'e' || peek_byte() == 'E') {
    // An exponent makes the number a float even when its value is whole, so 1e2 is held as 100.0
    // and not as an integer.
    is_float = true;
    ++pos_;
    bool neg_exp = false;
    if (peek_byte() == '+') {
      ++pos_;
    } else if (peek_byte() == '-') {
      neg_exp = true;
      ++pos_;
    }
    if (pos_ >= size_) return error_at(ErrorCode::EofWhileParsingValue);
    if (!is_digit(static_cast<unsigned char>(data_[pos_++]))) return error_at(ErrorCode::InvalidNumber);
    exp_part = data_[pos_ - 1] - '0';
    while (is_digit(peek_byte())) {
      // Growth stops once the exponent has nine digits, so it stays below 10^9 and fits a 32-bit
      // long; the remaining digits are still consumed.
      if (exp_part < 100000000) exp_part = exp_part * 10 + (data_[pos_] - '0');
      ++pos_;
    }
    if (neg_exp) exp_part = -exp_part;
  }
  if (!is_float) {
    out = integer_number(positive, sig);
    return true;
  }
  double v = 0;
  auto [ptr, ec] = std::from_chars(data_ + start, data_ + pos_, v);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // from_chars gives the same code for too large and too small and leaves v alone, so the
    // exponent plus the integer digits decides. 1e400 gives 401 and is refused; 1e-400 gives -399
    // and becomes zero, with the sign kept. A significand of zeros yields zero as well.
    long magnitude = exp_part + static_cast<long>(int_digits);
    if (!all_zero && magnitude > 0) return error_at(ErrorCode::NumberOutOfRange);
    v = positive ? 0.0 : -0.0;
  } else if (std::isinf(v)) {
    return error_at(ErrorCode::NumberOutOfRange);
  }
  out = Number::from(v);
  return true;
}

// The first byte (a digit) is not consumed yet; a minus sign was.
bool Reader::ignore_number() {
  // Checks syntax without computing a value, so a skipped 1e999 passes although parse_number would
  // refuse it. At the end of the text the 0 stands for no digit, which makes a lone minus an
  // invalid number.
  int c = pos_ < size_ ? static_cast<unsigned char>(data_[pos_++]) : 0;
  if (c == '0') {
    if (is_digit(peek_byte())) return peek_error(ErrorCode::InvalidNumber);
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek_byte())) ++pos_;
  } else {
    return error_at(ErrorCode::InvalidNumber);
  }
  if (peek_byte() == '.') {
    ++pos_;
    bool any = false;
    while (is_digit(peek_byte())) {
      ++pos_;
      any = true;
    }
    if (!any) return peek_error(ErrorCode::InvalidNumber);
  }
  if (peek_byte() == 'e' || peek_byte() == 'E') {
    ++pos_;
    if (peek_byte() == '+' || peek_byte() == '-') ++pos_;
    int d = pos_ < size_ ? static_cast<unsigned char>(data_[pos_++]) : 0;
    if (!is_digit(d)) return error_at(ErrorCode::InvalidNumber);
    while (is_digit(peek_byte())) ++pos_;
  }
  return true;
}

// Reads an offending scalar whole before reporting it, so that a syntax error inside it wins over
// the type mismatch: an unterminated string gives the end-of-text error. The mismatch is then
// placed at the scalar's last byte. Callers have already skipped white space and checked for the
// end.
bool Reader::text_invalid_type(std::string_view expecting) {
  std::string found;
  int c = peek_byte();
  switch (c) {
    case 'n':
      ++pos_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++pos_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '-': {
      ++pos_;
      Number n;
      if (!parse_number(false, n)) return false;
      found = describe(n);
      break;
    }
    case '"': {
      ++pos_;
      std::string_view s;
      if (!parse_str(s)) return false;
      found = "string " + debug_quote(s);
      break;
    }
    // The bracket is where the mismatch shows, so it counts as read.
    case '[':
      ++pos_;
      found = "sequence";
      break;
    case '{':
      ++pos_;
      found = "map";
      break;
    default:
      if (is_digit(c)) {
        Number n;
        if (!parse_number(true, n)) return false;
        found = describe(n);
        break;
      }
      return peek_error(ErrorCode::ExpectedSomeValue);
  }
  return fail_here(records::invalid_type(found, expecting));
}

// Called through finish once the caller wants no more elements. Elements left over in a
// fixed-length read show up here: taking two from [1,2,3] leaves a comma and a 3, which gives
// "trailing characters".
bool Reader::end_seq() {
  int c = skip_ws();
  if (c == ']') {
    ++pos_;
    return true;
  }
  if (c == ',') {
    // The comma is consumed so that the error names what follows it.
    ++pos_;
    if (skip_ws() == ']') return peek_error(ErrorCode::TrailingComma);
    return peek_error(ErrorCode::TrailingCharacters);
  }
  if (c == -1) return peek_error(ErrorCode::EofWhileParsingList);
  return peek_error(ErrorCode::TrailingCharacters);
}

bool Reader::end_map() {
  int c = skip_ws();
  if (c == '}') {
    ++pos_;
    return true;
  }
  // A comma left after the last member read is reported at the comma itself, whatever comes after
  // it.
  if (c == ',') return peek_error(ErrorCode::TrailingComma);
  if (c == -1) return peek_error(ErrorCode::EofWhileParsingObject);
  return peek_error(ErrorCode::TrailingCharacters);
}

bool Reader::text_begin(int open, std::string_view expecting) {
  int c = skip_ws();
  if (c == -1) return peek_error(ErrorCode::EofWhileParsingValue);
  if (c != open) return text_invalid_type(expecting);
  // The depth is taken before the bracket is consumed, so a refusal names that bracket. When this
  // function fails nothing has been pushed to first_, and finish must not be called.
  if (!enter()) return false;
  ++pos_;
  first_.push_back(true);
  return true;
}

// Builds a generic value by calling itself for nested elements; enter(), through text_begin,
// bounds that recursion. With keep_repeats, {"a":1,"a":2} keeps both members, otherwise one member
// holding 2.
bool Reader::text_value(Value& out, bool keep_repeats) {
  int c = skip_ws();
  switch (c) {
    case -1:
      return peek_error(ErrorCode::EofWhileParsingValue);
      // clang-format off: one line per literal
    case 'n': ++pos_; if (!parse_ident("ull")) return false; out = Value(); return true;
    case 't': ++pos_; if (!parse_ident("rue")) return false; out = Value(true); return true;
    case 'f': ++pos_; if (!parse_ident("alse")) return false; out = Value(false); return true;
    // clang-format on
    case '"': {
      ++pos_;
      std::string_view s;
      if (!parse_str(s)) return false;
      out = Value(std::string(s));
      return true;
    }
    case '[': {
      if (!text_begin('[', "a sequence")) return false;
      Array arr;
      bool ok = true;
      for (;;) {
        bool has = false;
        if (!next_element(has)) {
          // Leaves the loop instead of returning, because finish must still pop first_ and give
          // back the depth.
          ok = false;
          break;
        }
        if (!has) break;
        arr.emplace_back();
        if (!text_value(arr.back(), keep_repeats)) {
          ok = false;
          break;
        }
      }
      if (!finish(ok, true)) return false;
      out = Value(std::move(arr));
      return true;
    }
    case '{': {
      if (!text_begin('{', "a map")) return false;
      Object obj;
      bool ok = true;
      for (;;) {
        bool has = false;
        std::string_view key;
        if (!next_key(key, has)) {
          ok = false;
          break;
        }
        if (!has) break;
        // The key has to be copied: its view may point into a buffer that parsing the value
        // overwrites.
        std::string k(key);
        Value v;
        if (!consume_colon() || !text_value(v, keep_repeats)) {
          ok = false;
          break;
        }
        if (keep_repeats) {
          obj.push_back(std::move(k), std::move(v));
        } else {
          obj.set(std::move(k), std::move(v));
        }
      }
      if (!finish(ok, false)) return false;
      out = Value(std::move(obj));
      return true;
    }
    default:
      if (is_digit(c) || c == '-') {
        const bool positive = c != '-';
        if (!positive) ++pos_;  // parse_number starts after the sign
        Number n;
        if (!parse_number(positive, n)) return false;
        out = Value(n);
        return true;
      }
      return peek_error(ErrorCode::ExpectedSomeValue);
  }
}

// ---------------------------------------------------------------------------
// Value primitives

bool Reader::value_invalid_type(const Value& v, std::string_view expecting) {
  // A parsed value has no positions, so the error goes out without one.
  return fail(records::invalid_type(describe(v), expecting));
}

// ---------------------------------------------------------------------------
// Public interface

Reader::Next Reader::peek() {
  if (is_text()) {
    // Looking ahead may consume the pending colon and white space, but not the value. A missing
    // colon is recorded as the error and shows as Other, so callers must check for failure too.
    if (pending_colon_ && !consume_colon()) return Next::Other;
    int c = skip_ws();
    switch (c) {
      case -1: return Next::End;
      case 'n': return Next::Null;
      case 't':
      case 'f': return Next::Bool;
      case '"': return Next::String;
      case '[': return Next::Array;
      case '{': return Next::Object;
      case '-': return Next::Number;
      // The kind is judged from the first byte alone, so a malformed "tru" still counts as Bool
      // and fails when it is read.
      default: return is_digit(c) ? Next::Number : Next::Other;
    }
  }
  switch (current().type()) {
    case Value::Type::Null: return Next::Null;
    case Value::Type::Bool: return Next::Bool;
    case Value::Type::Number: return Next::Number;
    case Value::Type::String: return Next::String;
    case Value::Type::Array: return Next::Array;
    case Value::Type::Object: return Next::Object;
  }
  return Next::Other;
}

bool Reader::invalid_type(std::string_view expecting) {
  // The scalar reads below open in the same way: stop if an error is kept, then take the pending
  // colon, then look at the first byte.
  if (failed()) return false;
  if (is_text()) {
    if (pending_colon_ && !consume_colon()) return false;
    if (skip_ws() == -1) return peek_error(ErrorCode::EofWhileParsingValue);
    return text_invalid_type(expecting);
  }
  return value_invalid_type(current(), expecting);
}

bool Reader::read_bool(bool& out, std::string_view expecting) {
  if (failed()) return false;
  if (is_text()) {
    if (pending_colon_ && !consume_colon()) return false;
    int c = skip_ws();
    if (c == -1) return peek_error(ErrorCode::EofWhileParsingValue);
    if (c == 't') {
      ++pos_;
      // Set before the rest of the word is checked, so out has no meaning when the call returns
      // false.
      out = true;
      return parse_ident("rue");
    }
    if (c == 'f') {
      ++pos_;
      out = false;
      return parse_ident("alse");
    }
    return text_invalid_type(expecting);
  }
  if (!current().is_bool()) return value_invalid_type(current(), expecting);
  out = current().as_bool();
  return true;
}

bool Reader::read_number(Number& out, std::string_view expecting) {
  if (failed()) return false;
  if (is_text()) {
    if (pending_colon_ && !consume_colon()) return false;
    int c = skip_ws();
    if (c == -1) return peek_error(ErrorCode::EofWhileParsingValue);
    if (c == '-') {
      ++pos_;
      return parse_number(false, out);
    }
    if (is_digit(c)) return parse_number(true, out);
    return text_invalid_type(expecting);
  }
  if (!current().is_number()) return value_invalid_type(current(), expecting);
  out = current().as_number();
  return true;
}

// The view may point into the text, into scratch_ or into the parsed Value. With an escape in the
// string it lasts until the next string is parsed; read_string makes a copy that the caller can
// keep.
bool Reader::read_string_view(std::string_view& out, std::string_view expecting) {
  if (failed()) return false;
  if (is_text()) {
    if (pending_colon_ && !consume_colon()) return false;
    int c = skip_ws();
    if (c == -1) return peek_error(ErrorCode::EofWhileParsingValue);
    if (c != '"') return text_invalid_type(expecting);
    ++pos_;
    return parse_str(out);
  }
  if (!current().is_string()) return value_invalid_type(current(), expecting);
  out = current().as_string();
  return true;
}

bool Reader::read_string(std::string& out, std::string_view expecting) {
  std::string_view v;
  if (!read_string_view(v, expecting)) return false;
  out.assign(v.data(), v.size());
  return true;
}

// Requires null, unlike read_null, which accepts whatever stands there and reports whether it was
// null.
bool Reader::read_unit(std::string_view expecting) {
  if (failed()) return false;
  if (is_text()) {
    if (pending_colon_ && !consume_colon()) return false;
    int c = skip_ws();
    if (c == -1) return peek_error(ErrorCode::EofWhileParsingValue);
    if (c != 'n') return text_invalid_type(expecting);
    ++pos_;
    return parse_ident("ull");
  }
  if (!current().is_null()) return value_invalid_type(current(), expecting);
  return true;
}

bool Reader::read_null(bool& is_null) {
  if (failed()) return false;
  is_null = false;
  if (is_text()) {
    if (pending_colon_ && !consume_colon()) return false;
    // Something other than null is left unread for the next call. The end of the text also counts
    // as not null here, and the read that follows reports it.
    if (skip_ws() == 'n') {
      ++pos_;
      is_null = true;
      return parse_ident("ull");
    }
    return true;
  }
  is_null = current().is_null();
  return true;
}

bool Reader::begin_array(std::string_view expecting) {
  if (failed()) return false;
  if (is_text()) {
    if (pending_colon_ && !consume_colon()) return false;
    return text_begin('[', expecting);
  }
  if (!current().is_array()) return value_invalid_type(current(), expecting);
  // The frame remembers the container and the next index, since cur_ moves to the elements.
  // Nothing may be pushed on a mismatch, as finish would pop it.
  frames_.push_back(Frame{cur_, 0});
  return true;
}

bool Reader::begin_object(std::string_view expecting) {
  if (failed()) return false;
  if (is_text()) {
    if (pending_colon_ && !consume_colon()) return false;
    return text_begin('{', expecting);
  }
  if (!current().is_object()) return value_invalid_type(current(), expecting);
  frames_.push_back(Frame{cur_, 0});
  return true;
}

// Accepts the object form and, where allowed, the array form. is_array tells the caller whether to
// continue with next_key or next_element, and must be handed on to finish. A bracket that is not
// allowed fails as a sequence where the record was expected.
bool Reader::begin_record(std::string_view expecting, bool allow_array, bool& is_array) {
  if (failed()) return false;
  if (is_text()) {
    if (pending_colon_ && !consume_colon()) return false;
    int c = skip_ws();
    if (c == -1) return peek_error(ErrorCode::EofWhileParsingValue);
    if (c == '[' && allow_array) {
      is_array = true;
      return text_begin('[', expecting);
    }
    is_array = false;
    return text_begin('{', expecting);
  }
  const Value& v = current();
  if (v.is_array() && allow_array) {
    is_array = true;
  } else if (v.is_object()) {
    is_array = false;
  } else {
    return value_invalid_type(v, expecting);
  }
  frames_.push_back(Frame{cur_, 0});
  return true;
}

bool Reader::next_element(bool& has) {
  has = false;
  if (failed()) return false;
  if (is_text()) {
    int c = skip_ws();
    // The closing bracket is left for finish. A true result with has still false means the end;
    // false means failure.
    if (c == ']') return true;
    if (c == ',' && !first_.back()) {
      ++pos_;
      c = skip_ws();
    } else if (c == -1) {
      return peek_error(ErrorCode::EofWhileParsingList);
    } else if (first_.back()) {
      // The first element needs no comma. A comma found here, as in [,1], is left in place, and
      // reading the element then fails on it.
      first_.back() = false;
    } else {
      return peek_error(ErrorCode::ExpectedListCommaOrEnd);
    }
    // Reached after a comma was taken, as in [1,]; an empty array has already returned above.
    if (c == ']') return peek_error(ErrorCode::TrailingComma);
    if (c == -1) return peek_error(ErrorCode::EofWhileParsingValue);
    has = true;
    return true;
  }
  // Taken from the frame and not from cur_, which nested reads have moved. Inner compounds must be
  // finished by now, or the top frame would be theirs.
  Frame& f = frames_.back();
  const Array& arr = f.container->as_array();
  if (f.index < arr.size()) {
    cur_ = &arr[f.index++];
    has = true;
  }
  return true;
}

bool Reader::next_key(std::string_view& key, bool& has) {
  has = false;
  if (failed()) return false;
  if (is_text()) {
    int c = skip_ws();
    if (c == '}') return true;
    if (c == ',' && !first_.back()) {
      ++pos_;
      c = skip_ws();
    } else if (c == -1) {
      return peek_error(ErrorCode::EofWhileParsingObject);
    } else if (first_.back()) {
      first_.back() = false;
    } else {
      return peek_error(ErrorCode::ExpectedObjectCommaOrEnd);
    }
    if (c == '"') {
      ++pos_;
      if (!parse_str(key)) return false;
      // An unescaped key points into the text and stays valid. An escaped one lies in scratch_,
      // which the next string clears, so it moves to key_scratch_ and lasts until another escaped
      // key or variant word is read, nested ones included.
      if (key.data() == scratch_.data()) {
        key_scratch_.assign(key.data(), key.size());
        key = key_scratch_;
      }
      // The colon is left for the read of the value, so a missing one is reported there. The
      // caller must read or skip the value before asking for the next key.
      pending_colon_ = true;
      has = true;
      return true;
    }
    if (c == '}') return peek_error(ErrorCode::TrailingComma);
    if (c == -1) return peek_error(ErrorCode::EofWhileParsingValue);
    return peek_error(ErrorCode::KeyMustBeAString);
  }
  Frame& f = frames_.back();
  const auto& members = f.container->as_object().members();
  if (f.index < members.size()) {
    const Member& m = members[f.index++];
    key = m.key;
    cur_ = &m.value;
    has = true;
  }
  return true;
}

bool Reader::finish(bool ok, bool is_array) {
  if (is_text()) {
    // Undone first, whether or not the read succeeded, to keep first_ and the depth in step with
    // the begin calls.
    first_.pop_back();
    leave();
    if (ok && !failed()) return is_array ? end_seq() : end_map();
    // A failure right after a key, such as a repeated one, leaves its colon unread; the flag must
    // not reach a later read.
    if (pending_colon_) pending_colon_ = false;
    // Close what can be closed, as a successful read would, so that the
    // compound's own failure is told where the compound ended.
    Error kept = take_error();
    if (is_array) {
      end_seq();
    } else {
      end_map();
    }
    error_.reset();
    if (!kept.position()) kept.set_position(position());
    error_ = std::move(kept);
    return false;
  }
  Frame f = frames_.back();
  frames_.pop_back();
  if (!ok || failed()) return false;
  if (is_array) {
    std::size_t len = f.container->as_array().size();
    // Elements the caller did not take are an error, as in text. After two of three, Json mode
    // says "invalid length 3, expected fewer elements in array", and the other mode "expected 2
    // elements in sequence". Objects need no such check.
    if (f.index < len) {
      if (mode_ == ValueMode::Json) return fail(invalid_length(len, "fewer elements in array"));
      std::string exp =
          f.index == 1 ? std::string("1 element in sequence") : std::to_string(f.index) + " elements in sequence";
      return fail(invalid_length(len, exp));
    }
  }
  return true;
}

std::size_t Reader::array_length() const {
  // The length of an array in text is not known before it has been read, so 0 is returned there
  // and must not be taken to mean empty.
  if (is_text() || frames_.empty()) return 0;
  return frames_.back().container->as_array().size();
}

// Reads the chosen word, given either as a bare string or as the key of an object with one member.
// In the second form has_payload is set and the next read gets the member's value; end_variant
// must follow.
bool Reader::begin_variant(std::string_view& word, bool& has_payload) {
  has_payload = false;
  if (failed()) return false;
  if (is_text()) {
    if (pending_colon_ && !consume_colon()) return false;
    int c = skip_ws();
    if (c == -1) return peek_error(ErrorCode::EofWhileParsingValue);
    if (c == '"') {
      ++pos_;
      return parse_str(word);
    }
    if (c != '{') return peek_error(ErrorCode::ExpectedSomeValue);
    // Takes a depth level but pushes nothing to first_, so end_variant has to close this object;
    // finish would pop the enclosing compound's entry.
    if (!enter()) return false;
    ++pos_;
    c = skip_ws();
    if (c == '}') {
      ++pos_;
      // Gives the level back before failing, since the caller does not call end_variant when this
      // returns false. For "{}" the error is at column 2.
      leave();
      return fail_here(invalid_value("map", "map with a single key"));
    }
    if (c != '"') {
      leave();
      if (c == -1) return peek_error(ErrorCode::EofWhileParsingValue);
      return text_invalid_type("variant identifier");
    }
    ++pos_;
    if (!parse_str(word)) return false;
    // As in next_key, an escaped word must leave scratch_ before the payload is read.
    if (word.data() == scratch_.data()) {
      key_scratch_.assign(word.data(), word.size());
      word = key_scratch_;
    }
    pending_colon_ = true;
    has_payload = true;
    return true;
  }
  const Value& v = current();
  if (v.is_string()) {
    word = v.as_string();
    return true;
  }
  if (v.is_object()) {
    const Object& o = v.as_object();
    // Repeats kept by read_buffer count separately, so the same word given twice is refused here
    // too.
    if (o.size() != 1) return fail(invalid_value("map", "map with a single key"));
    word = o.members()[0].key;
    cur_ = &o.members()[0].value;
    has_payload = true;
    return true;
  }
  return value_invalid_type(v, "string or map");
}

bool Reader::end_variant(bool ok, bool had_payload) {
  // A bare word or a parsed Value has nothing to close, so the result is just whether all went
  // well.
  if (!had_payload || !is_text()) return ok && !failed();
  leave();
  if (!ok || failed()) return false;
  int c = skip_ws();
  if (c == '}') {
    ++pos_;
    return true;
  }
  // A comma means a second member, as in {"a":1,"b":2}; it is not consumed.
  if (c == ',') return fail_here(invalid_value("map", "map with a single key"));
  if (c == -1) return error_at(ErrorCode::EofWhileParsingObject);
  return error_at(ErrorCode::ExpectedSomeValue);
}

// One token of a value: a scalar whole, or an opening bracket, which is
// returned in opened (0 for a scalar).
bool Reader::skip_token(char& opened) {
  const int c = skip_ws();
  switch (c) {
    case -1: return peek_error(ErrorCode::EofWhileParsingValue);
    case 'n': ++pos_; return parse_ident("ull");
    case 't': ++pos_; return parse_ident("rue");
    case 'f': ++pos_; return parse_ident("alse");
    case '-': ++pos_; return ignore_number();
    case '"': ++pos_; return ignore_str();
    case '[':
    case '{':
      ++pos_;
      // A scalar leaves opened untouched, so the caller must set it to 0 beforehand.
      opened = static_cast<char>(c);
      return true;
    default:
      if (is_digit(c)) return ignore_number();
      return peek_error(ErrorCode::ExpectedSomeValue);
  }
}

// After a value (accept_comma) or an opening bracket: the closing brackets
// that follow, then the comma before the next element, or the first element
// of the bracket just opened. frame is the container the next element is in.
Reader::SkipNext Reader::skip_to_next_element(char& frame, bool accept_comma) {
  for (;;) {
    const int d = skip_ws();
    if (d == ',' && accept_comma) {
      ++pos_;
      return SkipNext::element;
    }
    // The bracket has to match its container: in "[}" the brace does not close, and it is refused
    // later as a missing value.
    const bool closes = (d == ']' && frame == '[') || (d == '}' && frame == '{');
    if (!closes) {
      if (d == -1) {
        peek_error(frame == '[' ? ErrorCode::EofWhileParsingList : ErrorCode::EofWhileParsingObject);
        return SkipNext::fault;
      }
      if (accept_comma) {
        peek_error(frame == '[' ? ErrorCode::ExpectedListCommaOrEnd : ErrorCode::ExpectedObjectCommaOrEnd);
        return SkipNext::fault;
      }
      // Just after an opening bracket, whatever does not close it is taken as the first element.
      // skip_token or skip_member_key then judges it, including a stray comma.
      return SkipNext::element;
    }
    ++pos_;
    if (skip_stack_.empty()) return SkipNext::done;
    // Closing a container completes a value in its parent, so the parent becomes the current frame
    // and a comma is allowed again.
    frame = skip_stack_.back();
    skip_stack_.pop_back();
    accept_comma = true;
  }
}

// A member's key and its colon.
bool Reader::skip_member_key() {
  int d = skip_ws();
  if (d == '"') {
    ++pos_;
  } else if (d == -1) {
    return peek_error(ErrorCode::EofWhileParsingObject);
  } else {
    return peek_error(ErrorCode::KeyMustBeAString);
  }
  if (!ignore_str()) return false;
  d = skip_ws();
  if (d == ':') {
    ++pos_;
  } else if (d == -1) {
    return peek_error(ErrorCode::EofWhileParsingObject);
  } else {
    return peek_error(ErrorCode::ExpectedColon);
  }
  return true;
}

bool Reader::skip() {
  if (failed()) return false;
  // Nothing has to be consumed in a parsed Value: the next next_key or next_element moves cur_ on
  // by its frame.
  if (!is_text()) return true;
  if (pending_colon_ && !consume_colon()) return false;
  // An explicit stack of the open brackets: hostile nesting costs heap, not
  // stack. The innermost open bracket is held in enclosing, off the stack.
  skip_stack_.clear();
  char enclosing = 0;
  for (;;) {
    char frame = 0;
    if (!skip_token(frame)) return false;
    bool accept_comma = true;
    if (frame) {
      // For [[1],2] the outer bracket is held in enclosing and pushed when the inner one opens.
      // After the 1, the inner bracket closes, the outer is popped and its comma taken; after the
      // 2 the stack is empty and the skip is done.
      if (enclosing) skip_stack_.push_back(enclosing);
      accept_comma = false;
    } else if (enclosing) {
      frame = enclosing;
    } else if (!skip_stack_.empty()) {
      frame = skip_stack_.back();
      skip_stack_.pop_back();
    } else {
      return true;
    }
    enclosing = 0;
    switch (skip_to_next_element(frame, accept_comma)) {
      case SkipNext::fault: return false;
      case SkipNext::done: return true;
      case SkipNext::element: break;
    }
    // In an object the key and colon come before the next value, both after the opening brace and
    // after a comma.
    if (frame == '{' && !skip_member_key()) return false;
    enclosing = frame;
  }
}

bool Reader::read_value(Value& out) {
  if (failed()) return false;
  if (!is_text()) {
    out = current();
    return true;
  }
  if (pending_colon_ && !consume_colon()) return false;
  return text_value(out, false);
}

// Differs from read_value in keeping repeated names from text, so that a second Reader over the
// buffer still meets each of them and can apply its own rule for repeats.
bool Reader::read_buffer(Value& out) {
  if (failed()) return false;
  if (!is_text()) {
    out = current();
    return true;
  }
  if (pending_colon_ && !consume_colon()) return false;
  return text_value(out, true);
}

bool Reader::read_raw(std::string& out) {
  if (failed()) return false;
  if (!is_text()) {
    // A parsed Value no longer has its source text, so compact JSON is written anew with the
    // members in the order held.
    Writer w;
    w.value_in_order(current());
    out = w.text();
    return true;
  }
  if (pending_colon_ && !consume_colon()) return false;
  // Moves past leading white space so that the copy starts at the value; skip() stops right after
  // its last byte. White space inside is kept: { "a" : 1 } comes out unchanged.
  skip_ws();
  std::size_t start = pos_;
  if (!skip()) return false;
  out.assign(data_ + start, pos_ - start);
  return true;
}

// Call it after the top-level value. Trailing white space is accepted, but in "1 2" the 2 gives
// "trailing characters" at column 3.
bool Reader::end_document() {
  if (failed()) return false;
  if (!is_text()) return true;
  if (skip_ws() != -1) return peek_error(ErrorCode::TrailingCharacters);
  return true;
}

}  // namespace records
