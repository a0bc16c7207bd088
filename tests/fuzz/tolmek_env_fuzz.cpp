// links: orvane_app
// Feeds arbitrary environments to the TOLMEK__ configuration overrides. The
// input is "NAME=VALUE" entries separated by NUL bytes. Loading never fails
// and gives the same configuration twice; variables outside the prefix
// change nothing; the addresses it gives never end in "/".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/config.hpp"
#include <base/ascii.hpp>

namespace {

namespace config = orvane::config;

bool prefixed(std::string_view name) {
  return name.size() > config::env_prefix.size() &&
         base::iequals(name.substr(0, config::env_prefix.size()), config::env_prefix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  config::Environment all, ours;
  while (!rest.empty()) {
    const auto nul = rest.find('\0');
    const std::string_view entry = rest.substr(0, nul);
    const auto eq = entry.find('=');
    std::string name(entry.substr(0, eq));
    std::string value(eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1));
    if (prefixed(name)) ours.emplace_back(name, value);
    all.emplace_back(std::move(name), std::move(value));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  const config::AppConfig loaded = config::load(all);
  if (!(config::load(all) == loaded) || !(config::load(ours) == loaded)) std::abort();
  if (ours.empty() && !(loaded == config::builtin_config())) std::abort();
  if (loaded.api.base_url.ends_with('/') || loaded.kpm.registry_url.ends_with('/')) std::abort();
  if (config::env_override_names(all).size() > ours.size()) std::abort();
  return 0;
}
