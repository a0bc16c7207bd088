#pragma once
// The download of the offered installer into memory, one progress event per
// received chunk, checked against the key once complete.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "self_update/staged_update.hpp"
#include "self_update/updater.hpp"

namespace orvane::self_update {

boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, std::string>> download_update(Updater updater,
                                                                                              LauncherUpdate update);

}  // namespace orvane::self_update
