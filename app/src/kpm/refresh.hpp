#pragma once
// The repository listings refreshed in the background, 20 s after start and
// then 1800 s after the end of each run, and on the page's request; after
// each background run local programs hear about package updates and the page
// gets "kpm-refreshed".

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kpm/context.hpp"
#include "kpm/launcher_parts.hpp"

namespace orvane::kpm {

inline constexpr std::chrono::seconds first_refresh_after{20};
inline constexpr std::chrono::seconds refresh_interval{1800};

// The listing URLs of the known projects' manifests, in project order;
// projects that are not Unity projects or whose manifest does not load are
// skipped.
std::vector<std::string> project_listing_urls(const LauncherPrefs& prefs);

// Loads every listing (the projects' ones too) and logs the load's warnings;
// the number of listings the repositories answered (a 304 counts).
boost::asio::awaitable<std::expected<std::size_t, std::string>> refresh_listings(CommandContext context);

// Never returns; sleeps on the launcher's clock.
boost::asio::awaitable<void> refresh_listings_task(LauncherParts launcher);

}  // namespace orvane::kpm
