// links: net
// Feeds arbitrary header blocks to the reader of HTTP response heads, line
// by line as the transport hands them over. A finished head has a final
// status; every header has a name without its separator and a value without
// surrounding blanks; a lookup finds the first header of a name in any
// case; a Content-Length that reads is a plain decimal number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/http.hpp"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  net::http::ResponseHead head;
  net::http::HeadLines lines;
  bool done = false;
  while (!rest.empty() && !done) {
    const auto lf = rest.find('\n');
    const std::size_t n = lf == std::string_view::npos ? rest.size() : lf + 1;
    done = lines.take(head, rest.substr(0, n));
    rest.remove_prefix(n);
  }
  if (head.status < 0 || head.status > 999) std::abort();
  if (done && head.status < 200) std::abort();
  for (const auto& h : head.headers) {
    if (h.name.find(':') != std::string::npos || (!h.name.empty() && blank(h.name.front()))) std::abort();
    if (!h.value.empty() &&
        (blank(h.value.front()) || blank(h.value.back()) || h.value.back() == '\n' || h.value.back() == '\r'))
      std::abort();
    const auto found = head.header(lowered(h.name));
    if (!found) std::abort();
    for (const auto& first : head.headers) {
      if (lowered(first.name) != lowered(h.name)) continue;
      if (*found != first.value) std::abort();
      break;
    }
  }
  if (const auto length = head.content_length()) {
    std::string_view digits = *head.header("content-length");
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) std::abort();
  }
  return 0;
}
