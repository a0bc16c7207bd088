#pragma once

// The package manager's per-operation context: home folder, configuration,
// registry address, trusted signing keys and what the host lends it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kpm-core/config.hpp"
#include "kpm-core/repo.hpp"
#include "runtime/cancel.hpp"

namespace runtime {
class Clock;
class Runtime;
}  // namespace runtime

namespace kpm_core {

namespace registry {
class AuthSource;  // kpm-core/auth.hpp
}
namespace repo {
class ListingMemo;  // kpm-core/listing_memo.hpp
}

// (package name, bytes done, total when known). Called from download tasks,
// so it must be cheap and safe to call from several threads.
using ProgressFn = std::function<void(std::string_view name, std::uint64_t done, std::optional<std::uint64_t> total)>;

// The built-in package-signing public key (minisign, base64), a build setting.
std::string_view builtin_signing_key();

class Context {
 public:
  // Registry base URL with every trailing "/" removed; the trusted keys hold
  // the built-in key; the lookup finds nothing; no auth, no progress, online;
  // the system clock and no runtime.
  Context(std::filesystem::path home, config::Config config, std::string_view registry);

  std::filesystem::path home;
  config::Config config;
  std::string registry;
  std::vector<std::string> trusted_keys;
  std::shared_ptr<const config::HeaderLookup> header_lookup;
  std::shared_ptr<registry::AuthSource> auth;  // none: no credential is sent
  std::shared_ptr<const ProgressFn> progress;
  bool offline = false;
  // Time stamps and pauses (tests set a manual clock).
  runtime::Clock* clock = nullptr;
  // The host's runtime, whose blocking pool takes file work.
  runtime::Runtime* runtime = nullptr;
  // The host's parsed listings, shared by its loads; with a runtime, offline
  // loads answer from it (none: each load reads its cache files).
  std::shared_ptr<repo::ListingMemo> listing_memo;
  // Cancelled, the operation's listing loads and archive downloads stop where
  // they wait and fail with errors::job_cancelled; nothing is installed then.
  runtime::CancelToken cancel;

  // "<registry>/kpm.json"
  std::string registry_listing_url() const;
  // The registry listing, then the extra URLs, then the configured
  // repositories, each with its headers.
  std::vector<repo::RepoEntry> repositories(std::span<const std::string> extra_urls = {}) const;
};

}  // namespace kpm_core
