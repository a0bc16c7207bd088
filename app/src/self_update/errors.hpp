#pragma once
// Why a self-update step failed: what the commands and the check branch on.
// The text is what the log and the page receive.

#include "core/error.hpp"

namespace orvane::self_update {

enum class SelfUpdateFailure {
  no_update_key,        // built without an update key: the build takes no self-updates
  no_updater,           // no endpoint configured, or the executable's path unknown
  feed_unreachable,     // no endpoint answered with a feed (or one refused the request)
  feed_unreadable,      // a feed body that is not JSON
  feed_document,        // a JSON document that is not a usable feed: the next endpoint is tried
  bad_running_version,  // the running version is not a semantic version
  no_platform_entry,    // the feed lists no build for this platform: taken as up to date
  game_running,         // a launched game holds its session channel
  staged_gone,          // the staged build was taken meanwhile
  download_failed,
  install_failed,
};

using SelfUpdateError = core::Error<SelfUpdateFailure>;

}  // namespace orvane::self_update
