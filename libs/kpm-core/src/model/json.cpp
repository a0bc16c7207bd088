/*
 * Produces indented JSON text and turns parse failures into the shared error type. A value is
 * first written as JSON by records::Writer, and finish_text then lays that text out again by
 * scanning its characters, without building a second tree.
 */
#include "kpm-core/json.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "support/text.hpp"

namespace kpm_core::json {

errors::Error parse_error(std::string&& path, records::Error error) {
  return errors::Error(errors::Error::Json{std::move(path), error.message()});
}

errors::Error parse_error(std::string_view path, records::Error error) {
  return parse_error(std::string(path), std::move(error));
}

// Without this overload a string literal would be ambiguous, as it converts equally well to
// std::string and std::string_view.
errors::Error parse_error(const char* path, records::Error error) {
  return parse_error(std::string(path), std::move(error));
}

namespace {

void newline(std::string& out, std::size_t depth) {
  out.push_back('\n');
  out.append(depth * 2, ' ');
}

// Position of the next character outside white space, from i.
std::size_t skip_white(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    std::size_t len = 0;
    if (!text::is_white_space(text::decode_at(s, i, len))) break;
    i += len;
  }
  return i;
}

}  // namespace

// Indents by two spaces per level and expects valid JSON, which it does not check.
// `{"a":[1],"b":{}}` becomes the lines `{`, `  "a": [`, `    1`, `  ],`, `  "b": {}` and `}`, with
// a final newline.
std::string finish_text(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 2);
  std::size_t depth = 0;
  std::size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (c == '"') {
      // Copied as it stands; a backslash takes the next character with it.
      std::size_t j = i + 1;
      while (j < in.size() && in[j] != '"') j += in[j] == '\\' ? 2 : 1;
      // Steps past the closing quote. The limit matters for an unterminated string, where j may
      // already lie beyond the end.
      j = std::min(j + 1, in.size());
      out.append(in.substr(i, j - i));
      i = j;
      continue;
    }
    std::size_t len = 0;
    if (text::is_white_space(text::decode_at(in, i, len))) {
      i += len;
      continue;
    }
    switch (c) {
      case ',':
        out.push_back(',');
        newline(out, depth);
        ++i;
        break;
      case ':':
        out.append(": ");
        ++i;
        break;
      case '{':
      case '[': {
        const char closer = c == '{' ? '}' : ']';
        // Looks ahead so that an empty container stays on one line, even with white space between
        // its brackets.
        const std::size_t next = skip_white(in, i + 1);
        if (next < in.size() && in[next] == closer) {
          out.push_back(c);
          out.push_back(closer);
          i = next + 1;
        } else {
          out.push_back(c);
          ++depth;
          newline(out, depth);
          ++i;
        }
        break;
      }
      case '}':
      case ']':
        // depth is unsigned, so an unmatched closer would wrap it round to a huge indent.
        if (depth > 0) --depth;
        newline(out, depth);
        out.push_back(c);
        ++i;
        break;
      default:
        // Numbers and literals pass through one character at a time; len keeps a multi-byte
        // character whole.
        out.append(in.substr(i, len));
        i += len;
        break;
    }
  }
  out.push_back('\n');
  return out;
}

namespace detail {
void serialize_failed() {
  std::fputs("serializing JSON cannot fail\n", stderr);
  std::abort();
}
}  // namespace detail

std::string to_pretty_json(const records::Value& value) {
  records::Writer w;
  w.value_in_order(value);
  auto text = std::move(w).finish();
  if (!text) detail::serialize_failed();
  return finish_text(*text);
}

std::string to_pretty_json(const records::Object& value) { return to_pretty_json(records::Value(value)); }

}  // namespace kpm_core::json
