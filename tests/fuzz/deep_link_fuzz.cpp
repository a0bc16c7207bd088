// links: orvane_app
// Feeds arbitrary text to the deep-link readers: the URL parser, the router
// that sorts a link into its kind, and each kind's own reader. Every link
// must end in exactly one route, and a route must carry what its kind
// promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "auth/protocol.hpp"
#include "calls/call_links.hpp"
#include "kpm/links.hpp"
#include "net/url.hpp"
#include "steamvr/links.hpp"

namespace {

namespace auth = orvane::auth;

bool is_call_id(std::string_view id) {
  if (id.empty() || id.size() > 20) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

void check(const auth::DeepLinkRoute& route) {
  if (const auto* kpm = std::get_if<auth::KpmRoute>(&route)) {
    if (!records::to_text(kpm->link)) std::abort();
  } else if (const auto* call = std::get_if<auth::CallRoute>(&route)) {
    if (!is_call_id(call->call_id)) std::abort();
  } else if (const auto* sign_in = std::get_if<auth::AuthRoute>(&route)) {
    if (sign_in->code.empty() || sign_in->state.empty()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orvane::steamvr::parse_launch_link(text);
  auto url = net::url::parse(text);
  if (!url) return 0;
  check(auth::parse_deep_link(*url));
  if (auto id = orvane::calls::parse_call_link(*url); id && !is_call_id(*id)) std::abort();
  (void)orvane::kpm::links::parse_link(url->host, url->path, *url);
  return 0;
}
