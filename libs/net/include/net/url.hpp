#pragma once
// URL helpers: parsing, reference resolution, origins and form encoding.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/error.hpp"

namespace net::url {

// An absolute URL split into its parts (texts as written, percent-encoding kept).
struct Url {
  std::string text;                   // the whole URL
  std::string scheme;                 // lower case
  std::string userinfo;               // "user:pass" without the '@'; empty when absent
  std::string host;                   // IPv6 literals keep their brackets
  std::optional<std::uint16_t> port;  // the explicit port
  std::string path;
  std::optional<std::string> query;  // without the '?'
  std::optional<std::string> fragment;

  // The explicit port, else the scheme's default (80 http/ws, 443 https/wss, 21 ftp).
  std::optional<std::uint16_t> effective_port() const;
  // "host" or "host:port" as written, without user info.
  std::string host_and_port() const;
};

std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses an absolute URL ("scheme:..."); the error text is the parser's.
std::expected<Url, Error> parse(std::string_view text);

// Resolves a reference (a Location value) against a base URL (RFC 3986 section 5).
std::expected<Url, Error> resolve(const Url& base, std::string_view reference);

// The host as the URL standard serializes it: a domain in ASCII lower case
// and its IDNA ASCII form, an IPv6 literal in brackets; empty without a host.
// A domain IDNA refuses keeps its lower-cased text.
std::string serialized_host(const Url& u);

// Scheme, serialized host and effective port.
struct Origin {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  bool operator==(const Origin&) const = default;
};
Origin origin(const Url& u);

// Serialized host and effective port equal; the scheme is not compared.
bool same_host_and_port(const Url& a, const Url& b);

// The one rule for endpoints that carry a secret: https with a host, or http
// to exactly localhost, 127.0.0.1 or [::1].
bool https_or_local_http(const Url& u);

// A path without the '/' characters at its start and end.
std::string_view trim_slashes(std::string_view path);

// application/x-www-form-urlencoded encoding of one value (space as '+').
std::string form_encode(std::string_view value);
// "k1=v1&k2=v2", each key and value form-encoded.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

// The reverse: '+' is a blank and %XX escapes are decoded; a malformed escape
// stays as written.
std::string form_decode(std::string_view text);
// The pairs of a query ("k1=v1&k2"), decoded, in order; empty pieces are
// skipped and a piece without '=' has an empty value.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query);

}  // namespace net::url
