#pragma once

// Unity's Accelerator installer for the one release the launcher offers,
// fetched straight from Unity's download host into a folder of the launcher's.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "kpm-core/accelerator/installer.hpp"
#include "kpm-core/errors.hpp"
#include "net/http.hpp"

namespace runtime {
class Runtime;
}

namespace kpm_core::accelerator {

// Where the installer comes from: the pinned address on Unity's host unless a
// test points elsewhere. The client keeps its default connect and stall
// time-outs, so a silent server cannot hang the download.
struct InstallerSource {
  std::string url = std::string(installer_url);
  std::string host = std::string(download_host);
  net::http::ClientOptions client{};  // the user agent is always kpm's
  // The most an installer may hold; the pinned one is a small fraction of it.
  std::uint64_t max_bytes = std::uint64_t{1} << 30;
};

// (bytes written so far, the announced length when there was one), after each chunk.
using DownloadProgress = std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

// Streams the installer into "<folder>/<file name>.part", then renames it to
// "<folder>/<file name>", which is returned. File work runs on the runtime's
// blocking pool. A body shorter than announced, or one longer than
// `max_bytes` (announced or not), removes the ".part"; any other failure
// after it was opened leaves it for the next download to truncate.
boost::asio::awaitable<std::expected<std::filesystem::path, errors::Error>> download_installer(
    runtime::Runtime& rt, InstallerSource source, std::filesystem::path folder, DownloadProgress progress);

}  // namespace kpm_core::accelerator
