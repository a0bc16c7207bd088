#pragma once

// Fetching one package archive into its temporary file: a partial file from
// an earlier attempt is hashed again and continued with a range request, the
// SHA-256 is computed while the bytes stream to disk, and only a file whose
// digest matches the listing's is returned.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kpm-core/auth.hpp"
#include "kpm-core/errors.hpp"
#include "net/http.hpp"
#include "runtime/cancel.hpp"

namespace runtime {
class Clock;
class Runtime;
}  // namespace runtime

namespace kpm_core::download {

// (bytes on disk, expected size when known), after each chunk written.
using ArchiveProgress = std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

struct ArchiveDownload {
  std::string url;
  std::string expected_sha256;  // lower-case hex, as the listing stores it
  std::optional<std::uint64_t> expected_size;
  std::vector<std::pair<std::string, std::string>> headers;  // the repository's, for its own origin
  std::shared_ptr<registry::AuthSource> auth;                // the registry's archives only
  std::filesystem::path destination;                         // usually part_path(...)
  ArchiveProgress progress;
  runtime::Clock* clock = nullptr;  // where retries wait; none: the system clock
  // Hears each wait before another try, in words ("...; retrying in 4 s.").
  std::function<void(std::string_view notice)> notice{};
  // Cancelled, the download stops where it waits (the destination keeps what
  // it holds) and fails with errors::job_cancelled.
  runtime::CancelToken cancel{};
};

// The destination once its digest matches; file work runs on the runtime's
// blocking pool. A 429 or 5xx, or a cut body, is tried again after a back-off
// or the server's Retry-After, four times at most (a cut body resumes where it
// stopped); a closed connection without a reply and a server not reached at
// all (its name not looked up, the connection refused, unanswered or stalled
// in the handshake) are tried again the same way, each wait told in words.
// The body may not pass the listing's size (20 GiB when it gives none): more
// stops the transfer and removes the destination. After any other failure but
// a final mismatch the destination keeps what it held, so the next call
// resumes.
boost::asio::awaitable<std::expected<std::filesystem::path, errors::Error>> download_archive(net::http::Client client,
                                                                                             runtime::Runtime& runtime,
                                                                                             ArchiveDownload download);

}  // namespace kpm_core::download
