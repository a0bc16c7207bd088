// links: kpm_core
// Feeds arbitrary bytes to the readers of the package registry's and the
// repositories' replies: the GraphQL envelopes of the four operations, the
// reply checks, a repository listing, and a redirect's Location resolved
// against a fixed URL. Any input must end in a value or a clean error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kpm-core/redirects.hpp"
#include "kpm-core/registry_client.hpp"
#include "kpm-core/repo.hpp"
#include "net/url.hpp"

namespace registry = kpm_core::registry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const registry::GraphQlReply reply{200, std::string(text), false};
  (void)registry::read_reply<registry::BeginPublish::Data>(reply, "https://registry.example/graphql");
  (void)registry::read_reply<registry::CompletePublish::Data>(reply, "https://registry.example/graphql");
  (void)registry::read_reply<registry::AbortPublish::Data>(reply, "https://registry.example/graphql");
  (void)registry::read_reply<registry::Me::Data>(reply, "https://registry.example/graphql");
  (void)registry::is_unauthenticated(text);
  (void)registry::is_account_not_registered(403, text);
  (void)kpm_core::repo::parse_listing(text);

  static const net::url::Url base = *net::url::parse("https://repo.example/a/b/kpm.json?x=1");
  if (kpm_core::usable_location(text)) {
    if (auto next = net::url::resolve(base, text)) (void)net::url::origin(*next);
  }
  return 0;
}
