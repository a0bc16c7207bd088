/*
 * Builds the state that kpm operations share: home folder, configuration, signing keys, header
 * lookup, clock and registry address. The constructor's header lookup finds nothing, so until it
 * is replaced, headers stored without a value have no source but the environment. The listing URL
 * and repository list are worked out anew on each call, so they follow later changes to the
 * fields.
 */
#include "kpm-core/context.hpp"

#include <utility>

#include "runtime/clock.hpp"

#ifndef KPM_BUILTIN_SIGNING_KEY
#error "KPM_BUILTIN_SIGNING_KEY is set by the build"
#endif

namespace kpm_core {

std::string_view builtin_signing_key() { return KPM_BUILTIN_SIGNING_KEY; }

Context::Context(std::filesystem::path home_folder, config::Config configuration, std::string_view registry_url)
    : home(std::move(home_folder)),
      config(std::move(configuration)),
      trusted_keys{std::string(builtin_signing_key())},
      header_lookup(std::make_shared<const config::HeaderLookup>(
          [](std::string_view, std::string_view) -> std::optional<std::string> { return std::nullopt; })),
      clock(&runtime::SystemClock::instance()) {
  while (!registry_url.empty() && registry_url.back() == '/') registry_url.remove_suffix(1);
  registry.assign(registry_url);
}

std::string Context::registry_listing_url() const {
  std::string_view base = registry;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string out(base);
  out += "/kpm.json";
  return out;
}

std::vector<repo::RepoEntry> Context::repositories(std::span<const std::string> extra_urls) const {
  // Stands in when header_lookup is null, since dereferencing a null pointer would be undefined.
  static const config::HeaderLookup finds_nothing;
  return repo::repositories_with_env_headers(registry_listing_url(), config.repositories, extra_urls,
                                             header_lookup ? *header_lookup : finds_nothing);
}

}  // namespace kpm_core
