#pragma once
// The package-manager questions a local program asks about its own Unity
// project: the project's status, and the updates the cached listings offer.
// Both read files and the listing cache only, never the network.

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "kpm/launcher_parts.hpp"
#include "kpm/peer_project_error.hpp"
#include "records/value.hpp"

namespace orvane::ipc {

enum class KpmQuery { Status, Updates };

// The answer of kpm/projectStatus or kpm/checkUpdates as a generic value;
// fails as `not_a_project` when the folder is no Unity project.
boost::asio::awaitable<std::expected<records::Value, kpm::PeerProjectError>> kpm_call(KpmQuery query,
                                                                                      kpm::LauncherParts packages,
                                                                                      std::string project_path);

}  // namespace orvane::ipc
