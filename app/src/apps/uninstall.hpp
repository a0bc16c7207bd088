#pragma once
// Removing an installed game: refused while it runs; its folder goes, then
// its registry entry; the page gets the games that remain.

#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "boundary/library_records.hpp"
#include "shortcuts/apply.hpp"

namespace orvane::apps {

// Works on the settings, the installed games and the runtime, and then brings
// the shortcuts in line: exactly a shortcut pass's parts.
boost::asio::awaitable<std::expected<std::vector<boundary::InstalledAppView>, std::string>> uninstall_app(
    shortcuts::Pass parts, std::string app_id);

}  // namespace orvane::apps
