#pragma once
// The download of the offered installer into a file of its own, one progress
// event per received chunk, checked against the key once complete. The body
// may not pass its Content-Length, nor the largest installer a feed may name
// (the configuration's bound): one announced larger is refused before a byte
// of it is read, one without a length is stopped past it.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "self_update/installer_file.hpp"
#include "self_update/staged_update.hpp"
#include "self_update/updater.hpp"

namespace orvane::self_update {

boost::asio::awaitable<std::expected<InstallerFile, std::string>> download_update(Updater updater,
                                                                                  LauncherUpdate update);

// Runs blocking file work on the blocking pool of the runtime given (inline
// when none is); a job the pool cannot run leaves `fn` unrun and says so.
boost::asio::awaitable<std::expected<void, std::string>> file_work(runtime::Runtime* rt,
                                                                   std::move_only_function<void()> fn);

}  // namespace orvane::self_update
