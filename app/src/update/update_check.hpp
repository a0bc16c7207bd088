#pragma once
// The update check of one game: whether the build the service offers on the
// selected branch is installed, and if not how large it is and how much an
// update would download. On the way it keeps the folder's recorded launch
// configuration and the game's saved launch choices in step with the service.

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "boundary/library_records.hpp"
#include "update/context.hpp"

namespace orvane::update {

// Fails (with the text) only when no API client can be built.
boost::asio::awaitable<std::expected<boundary::UpdateCheck, std::string>> check_game_update(InstallContext context,
                                                                                            std::string game_id,
                                                                                            bool fresh);

}  // namespace orvane::update
