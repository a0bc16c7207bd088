#pragma once
// Whether a listing load may answer from the listing cache alone: offline
// exactly when no refresh is asked and the registry's listing is cached
// (however old). And the cache file of a listing with its fetch time.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "kpm/context.hpp"
#include "kpm/launcher_parts.hpp"

namespace orvane::kpm {

// A context without progress, for kpm_core::repo::load_listings.
boost::asio::awaitable<std::expected<CommandContext, std::string>> listings(LauncherParts launcher, bool refresh);

// Reads the cached listings into the launcher's listing memo, so the first
// command that needs them finds them parsed (a large listing takes a second).
// From the cache only: without a cached registry listing it does nothing, and
// it never sends a request.
boost::asio::awaitable<void> warm_listings(LauncherParts launcher);

// The listing's cache file below the context's home.
std::filesystem::path listings_cache_path(const kpm_core::Context& ctx, std::string_view url);

// The `fetchedAt` text of the listing's cache file; none when the file is
// missing or unreadable, not JSON, or the member is not a string.
std::optional<std::string> listing_fetched_at(const kpm_core::Context& ctx, std::string_view url);

}  // namespace orvane::kpm
