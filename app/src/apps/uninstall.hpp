#pragma once
// Removing an installed game: refused while it runs; its folder goes, then
// its registry entry; the page gets the games that remain.

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>
#include <vector>

#include "boundary/library_records.hpp"

namespace orvane {
struct AppState;
}
namespace shell {
class Shell;
}

namespace orvane::apps {

boost::asio::awaitable<std::expected<std::vector<boundary::InstalledAppView>, std::string>> uninstall_app(
    shell::Shell& app, AppState& state, std::string app_id);

}  // namespace orvane::apps
