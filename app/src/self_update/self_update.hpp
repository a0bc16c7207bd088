#pragma once
// The launcher's own update, as the three commands run it on a given
// updater configuration: the feed check, the download into the staged slot,
// and the install that ends the launcher. Each step is a phase of its own
// file: check, download, signature, installer, staged_slot, status.

#include <expected>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "boundary/shell.hpp"
#include "self_update/errors.hpp"
#include "self_update/staged_update.hpp"
#include "self_update/updater.hpp"

namespace orvane::self_update {

enum class ApplyOutcome {
  up_to_date,         // answer null
  installer_started,  // the launcher is ending: leave the page unanswered
};

boost::asio::awaitable<boundary::SelfUpdateStatus> check_self_update(UpdaterConfig config, SelfUpdateState& su);
boost::asio::awaitable<std::expected<boundary::SelfUpdateStatus, SelfUpdateError>> download_self_update(
    UpdaterConfig config, SelfUpdateState& su);
boost::asio::awaitable<std::expected<ApplyOutcome, SelfUpdateError>> apply_self_update(
    UpdaterConfig config, SelfUpdateState& su, std::function<bool()> has_launched_game);

}  // namespace orvane::self_update
