/*
 * Reads a typed address by browser rules and turns an http or https one into a single canonical
 * form. Both public readers start with read, which cleans the text, splits it into scheme,
 * authority and tail, and refuses a bad authority. read_endpoint then builds host, port and path
 * from those pieces, relying on the checks read has made instead of repeating them. Last, it has
 * the client's own parser read the result and refuses any difference. The functions share no
 * state, and the fault helpers return nothing when the input is good.
 */
#include "settings/endpoint_url.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "net/url.hpp"

namespace orvane::settings {

namespace {

using Result = std::expected<std::string, std::string>;

constexpr std::string_view empty_host = "empty host";

// Written out by hand because the standard character functions depend on the locale and are
// undefined for negative char values.
bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Special schemes require a host and treat a backslash as a slash. read returns before asking
// about "file", whose host may be empty.
bool special(std::string_view scheme) {
  for (std::string_view s : {"http", "https", "ws", "wss", "ftp", "file"})
    if (scheme == s) return true;
  return false;
}

bool forbidden_host_char(unsigned char c) {
  // The length is given explicitly because the list starts with a NUL, at which a plain C string
  // would end.
  for (char f : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17))
    if (c == static_cast<unsigned char>(f)) return true;
  return false;
}

// Applied after percent-decoding, so a "%" still present is either a malformed escape or a decoded
// "%25"; both are refused.
bool forbidden_domain_char(unsigned char c) { return forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7f; }

int hex_value(char c) {
  if (ascii_digit(c)) return c - '0';
  c = lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text; an incomplete or malformed escape is copied as it
    // stands. Decoding is a single pass: "%2541" becomes "%41", not "A".
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The dot-separated parts, less one empty part at the end ("1.2.3.4.").
std::vector<std::string_view> ipv4_parts(std::string_view host) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // One part is always left, even for an empty host, so callers may use back(). Empty parts
  // elsewhere stay and later fail as numbers.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

// One part: decimal, "0x" hex or leading-zero octal; "0x" alone is 0.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  // "0x7f" and "0177" both give 127, while "08" is no number because 8 is not an octal digit. A
  // lone "0" is too short for either prefix and stays decimal.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // The cap in the loop lies above every limit valid_ipv4 compares with, so an oversized part
  // still fails there, and the multiplication cannot overflow 64 bits.
  std::uint64_t value = 0;
  for (char c : s) {
    const int d = hex_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
    // Anything past 32 bits is refused anyway; stop growing there.
    value = std::min<std::uint64_t>(value * radix + static_cast<unsigned>(d), std::uint64_t{1} << 40);
  }
  return value;
}

// A host whose last part is a number is an IPv4 address, or nothing.
bool ends_in_a_number(std::string_view host) {
  const std::string_view last = ipv4_parts(host).back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), ascii_digit)) return true;
  return ipv4_number(last).has_value();
}

bool valid_ipv4(std::string_view host) {
  const auto parts = ipv4_parts(host);
  if (parts.size() > 4) return false;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = ipv4_number(part);
    if (!n) return false;
    numbers.push_back(*n);
  }
  for (std::size_t k = 0; k + 1 < numbers.size(); ++k)
    if (numbers[k] > 255) return false;
  // The last number fills the bytes the parts before it left.
  return numbers.back() < (std::uint64_t{1} << (8 * (5 - numbers.size())));
}

// Expects a host that starts with "["; the size test covers a lone "[". The copy gives inet_pton
// the terminated string it needs, without the brackets.
std::optional<std::string> ipv6_fault(std::string_view host) {
  if (host.size() < 2 || host.back() != ']') return "invalid IPv6 address";
  const std::string inner(host.substr(1, host.size() - 2));
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET6, inner.c_str(), bytes.data()) != 1) return "invalid IPv6 address";
  return std::nullopt;
}

// The host of a special URL: an IPv6 literal, an IPv4 address (the number
// forms included), or a domain.
std::optional<std::string> special_host_fault(std::string_view host) {
  if (host.empty()) return std::string(empty_host);
  if (host.front() == '[') return ipv6_fault(host);
  std::string domain = percent_decoded(host);
  for (char& c : domain) {
    if (forbidden_domain_char(static_cast<unsigned char>(c))) return "invalid domain character";
    c = lower(c);
  }
  if (ends_in_a_number(domain) && !valid_ipv4(domain)) return "invalid IPv4 address";
  return std::nullopt;
}

std::optional<std::string> opaque_host_fault(std::string_view host) {
  if (!host.empty() && host.front() == '[') return ipv6_fault(host);
  for (char c : host)
    if (forbidden_host_char(static_cast<unsigned char>(c))) return "invalid host character";
  return std::nullopt;
}

// An empty port passes and counts as none. Testing the limit after each digit keeps the value from
// overflowing however long the text is.
std::optional<std::string> port_fault(std::string_view port) {
  std::uint32_t value = 0;
  for (char c : port) {
    if (!ascii_digit(c)) return "invalid port number";
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return "invalid port number";
  }
  return std::nullopt;
}

// "userinfo@host:port": the host and port after the last '@'.
std::optional<std::string> authority_fault(std::string_view authority, bool is_special) {
  // The last "@" counts, so "a@b@h" has the host h.
  const std::size_t at = authority.rfind('@');
  const std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::size_t colon = std::string_view::npos;
  bool in_brackets = false;
  // Colons inside brackets belong to an IPv6 address: in "[::1]:8080" the search stops at the one
  // after "]".
  for (std::size_t k = 0; k < host_port.size() && colon == std::string_view::npos; ++k) {
    if (host_port[k] == '[') in_brackets = true;
    if (host_port[k] == ']') in_brackets = false;
    if (host_port[k] == ':' && !in_brackets) colon = k;
  }
  const std::string_view host = host_port.substr(0, colon);
  // Outside the special schemes a host may be missing, but not when user info or a port is written
  // beside it.
  if (host.empty() && (is_special || at != std::string_view::npos || colon != std::string_view::npos))
    return std::string(empty_host);
  if (colon != std::string_view::npos)
    if (auto fault = port_fault(host_port.substr(colon + 1))) return fault;
  return is_special ? special_host_fault(host) : opaque_host_fault(host);
}

// The text split as a browser splits it: tabs and line breaks dropped
// anywhere, controls and spaces at the ends, the scheme in lower case, and
// for a URL with an authority, that authority and what follows it.
struct Read {
  // These are owned strings because the cleaned text they are cut from is local to read.
  std::string scheme;
  std::string authority;
  std::string tail;  // path, query and fragment as written
};

std::expected<Read, std::string> read(std::string_view typed) {
  std::string text;
  for (char c : typed)
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
  // The cast matters: where char is signed, bytes above 0x7f would compare as negative and be
  // trimmed as blanks.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  std::string_view s = std::string_view(text).substr(start);

  if (s.empty() || !ascii_alpha(s.front())) return std::unexpected(std::string("relative URL without a base"));
  Read out;
  std::size_t k = 0;
  // Everything up to the first colon is the scheme, so "localhost:8080" reads as scheme
  // "localhost" without an authority, and read_endpoint then refuses it as not http. "example.com"
  // has no colon and is relative.
  for (; k < s.size() && s[k] != ':'; ++k) {
    const char c = s[k];
    if (!ascii_alpha(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '.')
      return std::unexpected(std::string("relative URL without a base"));
    out.scheme.push_back(lower(c));
  }
  if (k == s.size()) return std::unexpected(std::string("relative URL without a base"));
  std::string_view rest = s.substr(k + 1);

  // A file URL's host rules differ; no file URL is an endpoint anyway.
  if (out.scheme == "file") return out;
  const bool is_special = special(out.scheme);
  if (is_special) {
    // Any run of slashes or backslashes after a special scheme is the "//".
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
  } else {
    return out;  // a path without an authority
  }
  const std::string_view ends = is_special ? "/\\?#" : "/?#";
  // With no delimiter the search gives npos, and the minimum makes the authority run to the end of
  // the text.
  const std::size_t end = std::min(rest.size(), rest.find_first_of(ends));
  out.authority = std::string(rest.substr(0, end));
  out.tail = std::string(rest.substr(end));
  if (auto fault = authority_fault(out.authority, is_special)) return std::unexpected(std::move(*fault));
  return out;
}

// An IPv4 host's dotted form; the host is known to be valid.
std::string dotted_ipv4(std::string_view host) {
  // Leading parts take one byte each from the top and the last fills the rest: "127.1" becomes 127
  // << 24 | 1, written 127.0.0.1. Dereferencing the numbers relies on valid_ipv4 having accepted
  // the host.
  const auto parts = ipv4_parts(host);
  std::uint64_t value = 0;
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) value |= *ipv4_number(parts[k]) << (8 * (3 - k));
  value |= *ipv4_number(parts.back());
  return fmt::format("{}.{}.{}.{}", (value >> 24) & 0xff, (value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
}

// Eight hexadecimal pieces, the first longest run of two or more zero pieces
// written as "::".
std::string bracketed_ipv6(std::string_view host) {
  // The result of inet_pton is ignored below because read has already put the same host through
  // ipv6_fault.
  const std::string inner(host.substr(1, host.size() - 2));
  std::array<unsigned char, 16> bytes{};
  (void)inet_pton(AF_INET6, inner.c_str(), bytes.data());
  std::array<unsigned, 8> pieces{};
  for (std::size_t k = 0; k < 8; ++k) pieces[k] = (unsigned{bytes[2 * k]} << 8) | bytes[2 * k + 1];
  // Starting at length 1 leaves a single zero piece written out, and the strict comparison keeps
  // the first of equal runs. Position 8 matches no piece, so without a run nothing is shortened.
  std::size_t best_at = 8, best_len = 1;
  for (std::size_t k = 0; k < 8;) {
    std::size_t len = 0;
    while (k + len < 8 && pieces[k + len] == 0) ++len;
    if (len > best_len) {
      best_at = k;
      best_len = len;
    }
    k += len == 0 ? 1 : len;
  }
  std::string out = "[";
  for (std::size_t k = 0; k < 8; ++k) {
    if (k == best_at) {
      // Away from the start, the piece before has already written one colon. For
      // 2001:db8:0:0:0:0:0:1 the run is at 2 with length 5: "2001:db8:" gains ":" and the loop
      // goes on at piece 7 with "1".
      out += k == 0 ? "::" : ":";
      k += best_len - 1;
      continue;
    }
    out += fmt::format("{:x}", pieces[k]);
    if (k != 7) out += ':';
  }
  out += ']';
  return out;
}

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool double_dot(std::string_view s) {
  for (std::string_view d : {"..", ".%2e", ".%2E", "%2e.", "%2E.", "%2e%2e", "%2E%2E", "%2e%2E", "%2E%2e"})
    if (s == d) return true;
  return false;
}

// The path percent-encode set of the URL standard.
void append_path_byte(std::string& out, unsigned char c) {
  // "%" is not in the set, so escapes already typed are not encoded twice. Bytes above 0x7e are
  // encoded one by one.
  const bool encode = c < 0x21 || c > 0x7e || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
                      c == '{' || c == '}';
  if (encode) {
    out += fmt::format("%{:02X}", c);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

// A special URL's path: backslashes are slashes, "." and ".." segments go.
std::string serialized_path(std::string_view path) {
  // The leading separator goes because the join at the end puts "/" before each segment. An empty
  // path still yields one empty segment, and so "/".
  if (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
  std::vector<std::string> segments;
  for (std::size_t at = 0;;) {
    const std::size_t end = std::min(path.size(), path.find_first_of("/\\", at));
    const std::string_view segment = path.substr(at, end - at);
    const bool last = end == path.size();
    if (double_dot(segment)) {
      // A ".." at the root has nothing to remove and is dropped.
      if (!segments.empty()) segments.pop_back();
      // The empty segment keeps the closing slash: "/a/b/.." becomes "/a/".
      if (last) segments.emplace_back();
    } else if (single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      std::string encoded;
      for (char c : segment) append_path_byte(encoded, static_cast<unsigned char>(c));
      segments.push_back(std::move(encoded));
    }
    if (last) break;
    at = end + 1;
  }
  std::string out;
  for (const auto& segment : segments) out += "/" + segment;
  return out.empty() ? "/" : out;
}

// Whether the written path holds only what an RFC 3986 reader takes: the
// standard leaves "[", "]", "^", "|" and a "%" that starts no escape as they
// are, which our parser and libcurl refuse or read otherwise.
bool plain_path(std::string_view path) {
  for (std::size_t k = 0; k < path.size(); ++k) {
    const char c = path[k];
    if (c == '%') {
      if (k + 2 >= path.size() || hex_value(path[k + 1]) < 0 || hex_value(path[k + 2]) < 0) return false;
      k += 2;
      continue;
    }
    if (ascii_alpha(c) || ascii_digit(c) || std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos)
      continue;
    return false;
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> url_scheme(std::string_view typed) {
  auto parts = read(typed);
  if (!parts) return std::unexpected(std::move(parts.error()));
  return std::move(parts->scheme);
}

std::string EndpointUrl::href() const {
  std::string out = scheme + "://" + host;
  if (port) out += fmt::format(":{}", *port);
  return out + path;
}

std::expected<EndpointUrl, std::string> read_endpoint(std::string_view typed) {
  auto parts = read(typed);
  if (!parts) return std::unexpected(std::move(parts.error()));
  // Must come before the authority is used: for http and https read guarantees a host, which makes
  // the front() calls below valid.
  if (parts->scheme != "http" && parts->scheme != "https") return std::unexpected(std::string(not_http_text));
  if (parts->authority.find('@') != std::string::npos) return std::unexpected(std::string(user_info_text));
  // Even a bare "?" or "#" with nothing after it is refused.
  if (parts->tail.find_first_of("?#") != std::string::npos) return std::unexpected(std::string(query_text));

  EndpointUrl out;
  out.scheme = parts->scheme;
  const std::string_view authority = parts->authority;
  std::size_t colon = std::string_view::npos;
  // User info has been refused by now, so the first colon outside brackets starts the port. After
  // "]" only a colon can follow, as read refuses anything else.
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close + 1 < authority.size()) colon = close + 1;
  } else {
    colon = authority.find(':');
  }
  const std::string_view host = authority.substr(0, colon);
  if (host.front() == '[') {
    out.host = bracketed_ipv6(host);
  } else {
    // read only checked the host and kept it as typed, so it is decoded again here. This narrower
    // set also refuses non-ASCII names.
    std::string domain = percent_decoded(host);
    for (char& c : domain) {
      if (!ascii_alpha(c) && !ascii_digit(c) && c != '-' && c != '.' && c != '_')
        return std::unexpected(std::string(host_chars_text));
      c = lower(c);
    }
    out.host = ends_in_a_number(domain) ? dotted_ipv4(domain) : std::move(domain);
  }
  if (colon != std::string_view::npos && colon + 1 < authority.size()) {
    unsigned value = 0;
    // port_fault has ensured digits only and at most 65535, so the plain arithmetic and the cast
    // below are exact.
    for (char c : authority.substr(colon + 1)) value = value * 10 + static_cast<unsigned>(c - '0');
    const unsigned fallback = out.scheme == "https" ? 443 : 80;
    if (value != fallback) out.port = static_cast<std::uint16_t>(value);
  }
  out.path = serialized_path(parts->tail);
  if (!plain_path(out.path)) return std::unexpected(std::string(path_chars_text));

  // The client's own parser must read the kept form alike ("127.0.0.1x" is
  // a domain to the standard, but not to it).
  const auto client = net::url::parse(out.href());
  if (!client) return std::unexpected(fmt::format("Invalid URL: {}", client.error().message()));
  if (net::url::serialized_host(*client) != out.host || client->port != out.port || client->path != out.path)
    return std::unexpected(std::string(client_reading_text));
  return out;
}

}  // namespace orvane::settings
