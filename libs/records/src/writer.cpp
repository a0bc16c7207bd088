/*
 * Builds JSON text in one string from a sequence of begin, end, key and value calls. Values and
 * keys pass through before_value, which places commas and line breaks using a stack with one flag
 * per open container and a flag for a key still waiting for its value. Begin and end calls must
 * pair up, and a key must be followed by its value. A failure doesn't stop the writing: it is
 * stored, and finish returns it in place of the text.
 */
#include "records/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "records/reader.hpp"
#include "records/utf8.hpp"

namespace records {

// Copies runs of plain bytes in one append; start marks the first byte not yet copied. Bytes from
// 0x80 up pass unchanged, so UTF-8 text stays as it is.
void append_escaped(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + start, k - start);
    start = k + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        out.append("\\u00");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
  }
  out.append(s.data() + start, s.size() - start);
  out.push_back('"');
}

void Writer::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

// A value after a key belongs to a member whose comma was already placed, so it adds nothing. At
// the top level the stack is empty and no separator is needed.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_elements_.empty()) return;
  if (has_elements_.back()) out_.push_back(',');
  has_elements_.back() = true;
  if (layout_ == Layout::Pretty) newline_indent(has_elements_.size());
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  has_elements_.push_back(false);
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  has_elements_.push_back(false);
}

// Needs an open container. The flag is popped before indenting so that the brace lines up with the
// parent level; an empty object stays {} in the pretty layout too.
void Writer::end_object() {
  bool had = has_elements_.back();
  has_elements_.pop_back();
  if (had && layout_ == Layout::Pretty) newline_indent(has_elements_.size());
  out_.push_back('}');
}

void Writer::end_array() {
  bool had = has_elements_.back();
  has_elements_.pop_back();
  if (had && layout_ == Layout::Pretty) newline_indent(has_elements_.size());
  out_.push_back(']');
}

void Writer::key(std::string_view k) {
  before_value();
  append_escaped(out_, k);
  out_.append(layout_ == Layout::Pretty ? ": " : ":");
  // Set after before_value, which would otherwise clear the flag and leave out the comma.
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_.append("null");
}

void Writer::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void Writer::signed_number(std::int64_t v) {
  before_value();
  // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so the conversion
  // can't run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::unsigned_number(std::uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::number(double v) {
  if (!std::isfinite(v)) {
    // JSON has no infinity or NaN. null() calls before_value itself, so calling it earlier here
    // would place two commas.
    null();
    return;
  }
  before_value();
  out_.append(format_double(v));
}

void Writer::number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned: unsigned_number(n.u); break;
    case Number::Kind::Signed: signed_number(n.i); break;
    case Number::Kind::Float: number(n.f); break;
  }
}

void Writer::string(std::string_view s) {
  before_value();
  append_escaped(out_, s);
}

void Writer::path(const std::filesystem::path& p) {
  const std::string& native = p.native();
  if (!valid_utf8(native)) {
    // The null keeps the structure whole while the caller goes on writing; finish then reports the
    // error.
    fail(path_not_utf8());
    null();
    return;
  }
  string(native);
}

void Writer::raw(std::string_view json) {
  before_value();
  out_.append(json);
}

void Writer::write_value(const Value& v, bool sorted) {
  switch (v.type()) {
    case Value::Type::Null: null(); break;
    case Value::Type::Bool: boolean(v.as_bool()); break;
    case Value::Type::Number: number(v.as_number()); break;
    case Value::Type::String: string(v.as_string()); break;
    case Value::Type::Array:
      begin_array();
      for (const Value& e : v.as_array()) write_value(e, sorted);
      end_array();
      break;
    case Value::Type::Object: {
      begin_object();
      const auto& members = v.as_object().members();
      if (sorted) {
        std::vector<const Member*> order;
        order.reserve(members.size());
        for (const Member& m : members) order.push_back(&m);
        // Sorts pointers to avoid copying members. The order is by bytes, so "A" comes before "a",
        // and the stable sort leaves repeated keys in document order.
        std::stable_sort(order.begin(), order.end(), [](const Member* a, const Member* b) { return a->key < b->key; });
        for (const Member* m : order) {
          key(m->key);
          write_value(m->value, sorted);
        }
      } else {
        for (const Member& m : members) {
          key(m.key);
          write_value(m.value, sorted);
        }
      }
      end_object();
      break;
    }
  }
}

void Writer::value(const Value& v) { write_value(v, true); }
void Writer::value_in_order(const Value& v) { write_value(v, false); }

void Writer::fail(Error e) {
  // The first error is kept, since later ones may be mere consequences.
  if (!error_) error_ = std::move(e);
}

std::expected<std::string, Error> Writer::finish() && {
  if (error_) return std::unexpected(std::move(*error_));
  return std::move(out_);
}

}  // namespace records
