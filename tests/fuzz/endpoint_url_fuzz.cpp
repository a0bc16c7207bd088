// links: orvane_app_settings net CURL::libcurl
// Feeds arbitrary text to the developer endpoint's reader. An endpoint it
// takes must read back as itself, and a request below it must go where the
// setting says by both readers of the client: our URL parser and libcurl's
// (scheme, host, port and path alike, no user info).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "net/url.hpp"
#include "settings/endpoint_url.hpp"

namespace {

// Names the reading that differed before stopping.
void require(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "endpoint_url_fuzz: the check on line %d failed\n", line);
  std::abort();
}
#define REQUIRE(ok) require((ok), __LINE__)

std::optional<std::string> curl_part(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto endpoint = orvane::settings::read_endpoint(text);
  if (!endpoint) return 0;
  const std::string href = endpoint->href();
  REQUIRE(orvane::settings::read_endpoint(href) == endpoint);

  // The client asks below the endpoint without its trailing slashes.
  std::string base = href;
  while (base.ends_with('/')) base.pop_back();
  const std::string request = base + "/v1/auth/login";
  std::string path = endpoint->path;
  while (path.ends_with('/')) path.pop_back();
  path += "/v1/auth/login";
  const std::optional<std::string> port =
      endpoint->port ? std::optional<std::string>(std::to_string(*endpoint->port)) : std::nullopt;

  const auto ours = net::url::parse(request);
  REQUIRE(ours.has_value());
  REQUIRE(ours->scheme == endpoint->scheme && ours->userinfo.empty());
  REQUIRE(net::url::serialized_host(*ours) == endpoint->host);
  REQUIRE(ours->port == endpoint->port);
  REQUIRE(ours->path == path && !ours->query && !ours->fragment);

  CURLU* u = curl_url();
  REQUIRE(u != nullptr);
  REQUIRE(curl_url_set(u, CURLUPART_URL, request.c_str(), 0) == CURLUE_OK);
  REQUIRE(curl_part(u, CURLUPART_SCHEME) == endpoint->scheme);
  REQUIRE(curl_part(u, CURLUPART_HOST) == endpoint->host);
  REQUIRE(curl_part(u, CURLUPART_PORT) == port);
  REQUIRE(curl_part(u, CURLUPART_PATH) == path);
  REQUIRE(!curl_part(u, CURLUPART_USER) && !curl_part(u, CURLUPART_QUERY) && !curl_part(u, CURLUPART_FRAGMENT));
  curl_url_cleanup(u);
  return 0;
}
