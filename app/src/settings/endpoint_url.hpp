#pragma once
// Reading the developer endpoint the way a browser reads an address bar
// entry (the WHATWG URL rules for an absolute URL without a base), so the
// launcher takes exactly the addresses a browser would: "http:h" and
// "http:///h" have the host h, "HTTP://H" is http, and an IPv4 address with
// a part above 255 is no address. Only what decides whether the text parses,
// and its scheme, is worked out; nothing is normalised for storing.

#include <expected>
#include <string>
#include <string_view>

namespace orvane::settings {

// The scheme in lower case, or the parser's reason ("empty host",
// "invalid IPv4 address", ...).
std::expected<std::string, std::string> url_scheme(std::string_view text);

}  // namespace orvane::settings
