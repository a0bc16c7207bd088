#pragma once

// The fetch context of one listing load: where the cache lives, the HTTP
// client every fetch of the load shares, the registry credential and the
// offline switch.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "kpm-core/auth.hpp"
#include "kpm-core/context.hpp"
#include "kpm-core/errors.hpp"
#include "kpm-core/repo.hpp"
#include "net/http.hpp"

namespace kpm_core {
class Context;
}
namespace runtime {
class Clock;
class CancelToken;
}  // namespace runtime

namespace kpm_core::repo {

struct RepoClient {
  std::filesystem::path cache_dir;  // <home>/cache/listings
  net::http::Client client;
  std::shared_ptr<registry::AuthSource> auth;  // none: no credential is sent
  bool offline = false;
  runtime::Clock* clock = nullptr;  // the context's, for the time of a fetch
  // The context's progress reports, which also carry the words of a fetch
  // waiting to try again; none: only the log hears them.
  std::shared_ptr<const ProgressFn> progress{};

  // A fresh HTTP client and the context's credential source; makes no folder.
  // Fails only when no HTTP client can be built.
  static std::expected<RepoClient, errors::Error> create(const Context& context, boost::asio::any_io_executor executor);
};

std::filesystem::path cache_path(const RepoClient& client, std::string_view url);
std::optional<CacheEntry> read_cache_entry(const RepoClient& client, std::string_view url);

// One repository's listing: from the cache when offline; else a conditional
// GET (redirects followed in code, the registry's credential with one renewal)
// whose 2xx body is validated and cached, and a cached copy standing in, with
// a warning, for any failure but an invalid listing.
boost::asio::awaitable<std::expected<std::pair<Listing, std::vector<std::string>>, errors::Error>> fetch_listing(
    RepoClient client, RepoEntry repository);

// Every repository of the context (the extra URLs after the registry) fetched
// at once, gathered in repository order; a repository that fails is only a
// warning. Cancelling the token cancels every fetch in flight (and the load
// then ends with runtime::Cancelled). Fails only when no HTTP client can be
// built.
boost::asio::awaitable<std::expected<ListingSet, errors::Error>> load_listings(Context context,
                                                                               std::vector<std::string> extra_urls);
boost::asio::awaitable<std::expected<ListingSet, errors::Error>> load_listings(Context context,
                                                                               std::vector<std::string> extra_urls,
                                                                               runtime::CancelToken token);

}  // namespace kpm_core::repo
