/*
 * Parses, resolves and compares URLs, and encodes and decodes form fields. Parsed text passes
 * through checked, which refuses ports the parser lets by, and then from_view, which copies the
 * parts into a Url still percent-encoded. Comparisons do not use that raw host: they go through
 * serialized_host and effective_port, so that different spellings of one endpoint match. The form
 * functions stand apart and work on plain strings.
 */
#include "net/url.hpp"

#include <cctype>
#include <string>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <idn2.h>

#include <base/ascii.hpp>
#include <base/number.hpp>

namespace net::url {
namespace {

Url from_view(boost::urls::url_view v) {
  Url u;
  u.text = std::string(v.buffer());
  u.scheme = base::to_lower(v.scheme());
  if (v.has_userinfo()) u.userinfo = std::string(v.encoded_userinfo());
  u.host = std::string(v.encoded_host());  // IP literals keep their brackets
  if (v.has_port() && !v.port().empty()) u.port = v.port_number();
  u.path = std::string(v.encoded_path());
  if (v.has_query()) u.query = std::string(v.encoded_query());
  if (v.has_fragment()) u.fragment = std::string(v.encoded_fragment());
  return u;
}

// Boost.URL reads "h:99999" as a port it cannot hold (and wraps it), and
// "h:x" as an empty port followed by a path; neither names an endpoint.
std::expected<Url, Error> checked(boost::urls::url_view v) {
  // The length test refuses zero-padded ports such as "000080" as well; "99999" has five digits
  // and is caught by the 16-bit parse.
  if (v.has_port() && (v.port().size() > 5 ||
                       (!v.port().empty() && !base::parse_unsigned<std::uint16_t>(v.port(), base::Plus::refused))))
    return std::unexpected(Error(ErrorKind::invalid_url, "invalid port number"));
  if (v.has_authority() && !v.encoded_path().empty() && v.encoded_path().front() != '/')
    return std::unexpected(Error(ErrorKind::invalid_url, "invalid port number"));
  return from_view(v);
}

// The parser's grammar errors ("need more", "mismatch") tell a reader
// nothing; the URL standard's words do. A text without "scheme:" in front is
// a relative URL, which has no base here.
std::string parse_reason(std::string_view text, const boost::system::error_code& ec) {
  // Scans a scheme: a letter, then letters, digits, '+', '-' or '.'. In "example.com/x" it stops
  // at the '/', which is no ':', so the text is reported as relative.
  std::size_t i = 0;
  if (!text.empty() && std::isalpha(static_cast<unsigned char>(text[0])) != 0) {
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) != 0 || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
      ++i;
  }
  if (i == 0 || i >= text.size() || text[i] != ':') return "relative URL without a base";
  std::string said = ec.message();
  if (said == "need more" || said == "mismatch" || said == "leftover input") return "invalid URL syntax";
  return said;
}

}  // namespace

// The comparison is case-sensitive and relies on the lower-case scheme that from_view stores.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<std::uint16_t> Url::effective_port() const {
  if (port) return port;
  return default_port(scheme);
}

// Adds just a port written in the URL, never the scheme's default, and leaves the host as it was
// spelled.
std::string Url::host_and_port() const {
  if (!port) return host;
  return host + ":" + std::to_string(*port);
}

std::expected<Url, Error> parse(std::string_view text) {
  auto r = boost::urls::parse_absolute_uri(text);
  if (!r) {
    // parse_absolute_uri refuses a fragment; accept full URIs too.
    auto full = boost::urls::parse_uri(text);
    if (!full) return std::unexpected(Error(ErrorKind::invalid_url, parse_reason(text, full.error())));
    return checked(*full);
  }
  return checked(*r);
}

std::expected<Url, Error> resolve(const Url& base, std::string_view reference) {
  auto b = boost::urls::parse_uri(base.text);
  if (!b) return std::unexpected(Error(ErrorKind::invalid_url, b.error().message()));
  auto ref = boost::urls::parse_uri_reference(reference);
  if (!ref) return std::unexpected(Error(ErrorKind::invalid_url, ref.error().message()));
  boost::urls::url out;
  auto rc = boost::urls::resolve(*b, *ref, out);
  if (!rc) return std::unexpected(Error(ErrorKind::invalid_url, rc.error().message()));
  return checked(out);
}

// The form of the host used for comparing: percent-decoded, ASCII letters lowered, international
// names in their "xn--" form. Decoding has to come first, or the letter hidden in "ex%41mple"
// would escape the lowering and "example" would not match.
std::string serialized_host(const Url& u) {
  std::string host;
  for (std::size_t i = 0; i < u.host.size(); ++i) {
    const auto digit = [&](std::size_t at) { return std::isxdigit(static_cast<unsigned char>(u.host[at])) != 0; };
    // An incomplete or non-hex escape is kept as it stands; the bound keeps both digits inside the
    // string.
    if (u.host[i] == '%' && i + 2 < u.host.size() && digit(i + 1) && digit(i + 2)) {
      host.push_back(static_cast<char>(std::stoi(u.host.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      host.push_back(u.host[i]);
    }
  }
  bool ascii = true;
  for (auto& c : host) {
    if (static_cast<unsigned char>(c) >= 0x80)
      ascii = false;
    else
      c = base::to_lower(c);
  }
  if (host.empty() || host.front() == '[') return host;
  // Plain ASCII names skip the IDNA conversion. Names with an "xn--" label go through it although
  // they are ASCII already, so that both spellings of a name get the same treatment.
  bool needs_idna = !ascii || host.starts_with("xn--") || host.find(".xn--") != std::string::npos;
  if (!needs_idna) return host;
  char* out = nullptr;
  // A name the library refuses is not an error here: the decoded, lowered host is returned
  // instead.
  if (idn2_to_ascii_8z(host.c_str(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK) {
    idn2_free(out);
    return host;
  }
  std::string ascii_form = base::to_lower(out);
  idn2_free(out);
  return ascii_form;
}

Origin origin(const Url& u) { return Origin{u.scheme, serialized_host(u), u.effective_port()}; }

bool same_host_and_port(const Url& a, const Url& b) {
  return serialized_host(a) == serialized_host(b) && a.effective_port() == b.effective_port();
}

bool https_or_local_http(const Url& u) {
  if (u.scheme == "https") return !u.host.empty();
  if (u.scheme != "http") return false;
  const auto host = serialized_host(u);
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

// The result is a view into the caller's text and lives no longer than it; "//a/b/" gives "a/b",
// and "///" gives an empty view.
std::string_view trim_slashes(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string form_encode(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  // Works on bytes, so each byte of a UTF-8 character gets its own escape: "é" becomes "%C3%A9".
  // The unsigned type keeps c >> 4 within 0 to 15 as an index into hex.
  for (unsigned char c : value) {
    // ASCII ranges, not isalnum: the process locale (GTK sets one) must not change URLs.
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum || c == '-' || c == '.' || c == '_' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    // Holds from the second field on even if the first has an empty name and value, since that one
    // still wrote its '='.
    if (!out.empty()) out += '&';
    out += form_encode(k);
    out += '=';
    out += form_encode(v);
  }
  return out;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    // Split before decoding, so an escaped "%26" or "%3D" stays part of its name or value.
    // "a=1&&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y); repeated names are all kept, in order.
    const std::string_view piece = query.substr(0, amp);
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      out.emplace_back(form_decode(piece.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace net::url
