#pragma once
// Adding a repository by the URL of its listing, with the request headers its
// downloads need: the listing is fetched and checked first, then the entry,
// its header values (in the credential store when there is one, else in
// config.json) and optionally its trust are saved, and the new entry's view
// comes back as the repository list shows it.

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boundary/kpm_listing_records.hpp"
#include "core/command.hpp"
#include "kpm/commands/repositories.hpp"
#include "kpm/launcher_parts.hpp"

namespace orvane::kpm {

using HeaderPair = std::pair<std::string, std::string>;

// The headers as the request and config.json take them: names and values
// trimmed, pairs with an empty name dropped, order kept.
std::vector<HeaderPair> normalise_header_pairs(std::vector<HeaderPair> pairs);

// A coroutine: it takes its arguments by value, as the caller's temporaries
// are gone by the time it runs.
boost::asio::awaitable<std::expected<boundary::kpm::RepositoryView, std::string>> add_repository(
    LauncherParts launcher, std::string url, std::vector<HeaderPair> headers, bool approve,
    SaveConfig save = save_config);

boost::asio::awaitable<std::optional<shell::CommandReply>> kpm_add_repository(Call& call);

}  // namespace orvane::kpm
