#pragma once
// The feed check: the feed requested from every endpoint in turn and read.

#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "self_update/errors.hpp"
#include "self_update/feed.hpp"
#include "self_update/staged_update.hpp"
#include "self_update/updater.hpp"

namespace orvane::self_update {

// The updater component's check: an update, nothing, or why not.
boost::asio::awaitable<std::expected<std::optional<LauncherUpdate>, SelfUpdateError>> check(Updater updater);

// The check with a feed lacking our platform taken as up to date.
boost::asio::awaitable<std::expected<std::optional<LauncherUpdate>, SelfUpdateError>> check_feed(Updater updater);

}  // namespace orvane::self_update
