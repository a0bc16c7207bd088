#pragma once
// Reading the developer endpoint the way a browser reads an address bar
// entry (the WHATWG URL rules for an absolute URL without a base), so the
// launcher takes exactly the addresses a browser would: "http:h" and
// "http:///h" have the host h, "HTTP://H" is http, and an IPv4 address with
// a part above 255 is no address. An http or https endpoint is kept and used
// in the form the URL standard serialises it to, which every reader of URLs
// in the client (our parser, libcurl) reads alike.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::settings {

// The scheme in lower case, or the parser's reason ("empty host",
// "invalid IPv4 address", ...).
std::expected<std::string, std::string> url_scheme(std::string_view text);

inline constexpr std::string_view not_http_text = "Endpoint must be an http:// or https:// URL";
inline constexpr std::string_view user_info_text = "Endpoint must not carry a user name or password";
inline constexpr std::string_view query_text = "Endpoint must not carry a query or fragment";
// Other names a browser takes (with "*" or "!", say) libcurl refuses.
inline constexpr std::string_view host_chars_text =
    "Endpoint host must be written with letters, digits, dots, hyphens or underscores";
inline constexpr std::string_view path_chars_text =
    "Endpoint path must not hold [, ], ^, | or a % that starts no escape";
inline constexpr std::string_view client_reading_text = "Invalid URL: the client would read it otherwise";

// An http or https endpoint as the URL standard serialises it.
struct EndpointUrl {
  std::string scheme;                 // "http" or "https"
  std::string host;                   // a lower-case domain, a dotted IPv4 address or a bracketed IPv6 one
  std::optional<std::uint16_t> port;  // none for the scheme's own
  std::string path;                   // from its '/', percent-encoded, without "." and ".." segments
  bool operator==(const EndpointUrl&) const = default;

  // scheme "://" host [":" port] path
  std::string href() const;
};

// The endpoint the text names, or why it is none: the parser's reason (as
// url_scheme gives it), or one of the refusals above. User info, a query and
// a fragment are refused: the client appends its paths to the endpoint and
// sends no credentials in it.
std::expected<EndpointUrl, std::string> read_endpoint(std::string_view text);

}  // namespace orvane::settings
