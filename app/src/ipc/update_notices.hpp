#pragma once
// Package-update notices to the connected local programs: each identified
// peer hears about the updates of its own Unity project. Called after every
// listing refresh and after every change to a project.

#include <boost/asio/awaitable.hpp>

namespace shell {
class Shell;
}

namespace orvane::ipc {

boost::asio::awaitable<void> notify_updates_if_connected(shell::Shell& app);

}  // namespace orvane::ipc
