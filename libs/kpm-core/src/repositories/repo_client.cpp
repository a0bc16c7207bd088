/*
 * Builds the client that fetches listings from the shared context, and lets the cache functions be
 * called with that client in place of its cache directory.
 */
#include "kpm-core/repo_client.hpp"

#include <utility>

#include "kpm-core/config.hpp"
#include "kpm-core/context.hpp"
#include "kpm-core/download.hpp"

namespace kpm_core::repo {

std::expected<RepoClient, errors::Error> RepoClient::create(const Context& context,
                                                            boost::asio::any_io_executor executor) {
  auto client = download::http_client(std::move(executor));
  if (!client) return std::unexpected(std::move(client.error()));
  // The values are matched by position, so their order must follow that of the client's members.
  return RepoClient{config::listings_cache_dir(context.home),
                    std::move(*client),
                    context.auth,
                    false,
                    context.clock,
                    context.progress};
}

// Forwards to the overload that takes a directory, so both forms give the same path.
std::filesystem::path cache_path(const RepoClient& client, std::string_view url) {
  return cache_path(client.cache_dir, url);
}

std::optional<CacheEntry> read_cache_entry(const RepoClient& client, std::string_view url) {
  return read_cache_entry(client.cache_dir, url);
}

}  // namespace kpm_core::repo
