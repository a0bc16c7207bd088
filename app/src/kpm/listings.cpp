/*
 * Prepares contexts for commands that read package listings, choosing between cached and online
 * work by whether the registry's listing file exists. warm_listings builds on the same choice, and
 * listing_fetched_at reads the time recorded in such a file.
 */
#include "kpm/listings.hpp"

#include <system_error>

#include "kpm-core/config.hpp"
#include "kpm-core/repo.hpp"
#include "kpm-core/repo_client.hpp"
#include "platform/read_file.hpp"
#include "records/records.hpp"

namespace orvane::kpm {

boost::asio::awaitable<std::expected<CommandContext, std::string>> listings(LauncherParts launcher, bool refresh) {
  auto building = context(launcher, Progress::silent, true);
  auto built = co_await std::move(building);
  if (!built) co_return built;
  std::error_code ec;
  // The error code overload does not throw; a path that cannot be examined counts as not cached.
  const bool cached =
      std::filesystem::is_regular_file(listings_cache_path(built->ctx, built->ctx.registry_listing_url()), ec);
  // Only a cached listing with no refresh asked for leaves the context offline; a refresh or a
  // missing file turns it online.
  built->ctx.offline = !refresh && cached;
  co_return built;
}

boost::asio::awaitable<void> warm_listings(LauncherParts launcher) {
  auto building = listings(launcher, false);
  auto built = co_await std::move(building);
  // An online context here means there is no cached listing, so warming up ends without loading
  // anything.
  if (!built || !built->ctx.offline) co_return;
  // What the load answers matters to the commands that ask, not here.
  auto loading = kpm_core::repo::load_listings(built->ctx, {});
  (void)co_await std::move(loading);
}

std::filesystem::path listings_cache_path(const kpm_core::Context& ctx, std::string_view url) {
  return kpm_core::repo::cache_path(kpm_core::config::listings_cache_dir(ctx.home), url);
}

std::optional<std::string> listing_fetched_at(const kpm_core::Context& ctx, std::string_view url) {
  auto text = platform::read_file(listings_cache_path(ctx, url));
  if (!text) return std::nullopt;
  auto doc = records::parse(*text);
  if (!doc) return std::nullopt;
  const records::Value* fetched = doc->find("fetchedAt");
  if (!fetched || !fetched->is_string()) return std::nullopt;
  return fetched->as_string();
}

}  // namespace orvane::kpm
