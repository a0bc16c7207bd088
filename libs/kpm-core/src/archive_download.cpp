#include "kpm-core/archive_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "file_jobs.hpp"
#include "kpm-core/download.hpp"
#include "kpm-core/redirects.hpp"
#include "kpm-core/registry.hpp"
#include "kpm-core/sha256.hpp"
#include "net/retry.hpp"
#include "net/status.hpp"
#include "platform/unique_fd.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace kpm_core::download {

namespace {

using errors::Error;
namespace stdfs = std::filesystem;

constexpr std::size_t read_block = 64uz * 1024;
// Body chunks are gathered up to this size before one write job.
constexpr std::size_t write_batch = 1024uz * 1024;
// A longer error page is dropped with its connection.
constexpr std::size_t error_page_limit = 64uz * 1024;
// The most an archive may hold when its listing gives no size: what a
// package may expand to at most.
constexpr std::uint64_t unsized_archive_limit = 20ull << 30;

using jobs::io_error;
using jobs::on_pool;
using jobs::write_all;

struct Partial {
  Sha256 hash;
  std::uint64_t done = 0;
};

// Step 2: what the destination holds already.
std::expected<Partial, Error> read_partial(const stdfs::path& path) {
  Partial out;
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return out;
  std::array<unsigned char, read_block> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno, path));
    }
    if (n == 0) break;
    out.hash.update(buffer.data(), static_cast<std::size_t>(n));
    out.done += static_cast<std::uint64_t>(n);
  }
  return out;
}

std::expected<void, Error> remove_file(const stdfs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(io_error(errno, path));
  return {};
}

// Writes the gathered chunks and empties the batch.
boost::asio::awaitable<std::expected<void, Error>> write_batch_on_pool(runtime::Runtime& rt, int fd, std::string* batch,
                                                                       stdfs::path path) {
  if (batch->empty()) co_return std::expected<void, Error>{};
  auto job = on_pool(rt, path, [&] { return write_all(fd, *batch, path); });
  auto written = co_await std::move(job);
  batch->clear();
  co_return written;
}

// One request's outcome, and whether another may go better (and after how
// long the server asked for).
struct Tried {
  std::expected<stdfs::path, Error> result;
  bool retryable = false;
  std::optional<std::uint64_t> retry_after{};
};

Tried failed(Error e) { return Tried{std::unexpected(std::move(e))}; }

// The archive may not grow past its listing's size, or the fixed limit when
// the listing gives none: a server that sends more could fill the disk.
std::uint64_t archive_limit(const ArchiveDownload& d) { return d.expected_size.value_or(unsized_archive_limit); }

Error too_large(const ArchiveDownload& d) {
  const std::string url = registry::url_without_query(d.url);
  if (d.expected_size) {
    return Error::message(
        fmt::format("{}: the archive is larger than the {} bytes its listing gives", url, *d.expected_size));
  }
  return Error::message(fmt::format("{}: the archive is larger than {} bytes", url, unsized_archive_limit));
}

boost::asio::awaitable<Tried> attempt(net::http::Client client, runtime::Runtime& rt, ArchiveDownload d,
                                      bool may_restart) {
  const stdfs::path& path = d.destination;
  if (path.has_parent_path()) {
    const stdfs::path folder = path.parent_path();
    auto made_job = on_pool(rt, folder, [&]() -> std::expected<void, Error> {
      std::error_code ec;
      stdfs::create_directories(folder, ec);
      if (ec) return std::unexpected(Error::io(ec, folder));
      return {};
    });
    auto made = co_await std::move(made_job);
    if (!made) co_return failed(std::move(made.error()));
  }

  auto partial_job_job = on_pool(rt, path, [&] { return read_partial(path); });
  auto partial_job = co_await std::move(partial_job_job);
  if (!partial_job) co_return failed(std::move(partial_job.error()));
  Partial partial = std::move(*partial_job);

  const bool whole = d.expected_size ? partial.done == *d.expected_size : partial.done > 0;
  if (whole && partial.hash.hex() == d.expected_sha256) co_return Tried{path};
  if (d.expected_size && partial.done >= *d.expected_size) {
    auto removed_job = on_pool(rt, path, [&] { return remove_file(path); });
    auto removed = co_await std::move(removed_job);
    if (!removed) co_return failed(std::move(removed.error()));
    partial.hash.reset();
    partial.done = 0;
  }

  std::optional<std::string> authorization;
  if (d.auth) {
    auto asking = d.auth->bearer();
    auto bearer = co_await std::move(asking);
    if (!bearer) co_return failed(std::move(bearer.error()));
    authorization = std::move(*bearer);
  }
  const ArchiveRequest request{d.url, d.headers};
  auto sending = send_with_redirects(authorization, client, request, partial.done);
  auto sent = co_await std::move(sending);
  if (!sent) co_return Tried{std::unexpected(std::move(sent.error().error)), sent.error().retryable};
  if (sent->response.status() == 401 && d.auth) {
    auto renewing = d.auth->renew();
    auto renewed = co_await std::move(renewing);
    if (!renewed) co_return failed(std::move(renewed.error()));
    if (*renewed) {
      auto again = send_with_redirects(std::move(*renewed), client, request, partial.done);
      sent = co_await std::move(again);
      if (!sent) co_return Tried{std::unexpected(std::move(sent.error().error)), sent.error().retryable};
    }
  }
  net::http::Response& response = sent->response;
  const int status = response.status();

  int flags = 0;
  if (status == 200) {
    partial.hash.reset();
    partial.done = 0;
    flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  } else if (status == 206 && partial.done > 0) {
    flags = O_WRONLY | O_APPEND | O_CLOEXEC;
  } else if (status == 416 && partial.done > 0 && may_restart) {
    response.cancel();
    auto removed_job = on_pool(rt, path, [&] { return remove_file(path); });
    auto removed = co_await std::move(removed_job);
    if (!removed) co_return failed(std::move(removed.error()));
    auto again = attempt(client, rt, d, false);
    co_return co_await std::move(again);
  } else {
    const std::string final_url =
        registry::url_without_query(response.head().url.empty() ? d.url : response.head().url);
    // The status and its reason: a server's error page says no more, at length.
    // The page is read (a little of it) so that the connection serves again.
    auto reading = response.text(error_page_limit);
    (void)co_await std::move(reading);
    co_return Tried{std::unexpected(Error(Error::Http{static_cast<std::uint16_t>(status), final_url,
                                                      std::string(net::http::reason_phrase(status))})),
                    net::http::retryable_status(status), net::http::retry_after(response.head().headers)};
  }

  // A body announced as too large is refused before a byte of it is kept.
  const std::uint64_t limit = archive_limit(d);
  const auto room = [&] { return partial.done < limit ? limit - partial.done : 0; };
  if (const auto length = response.head().content_length(); length && *length > room()) {
    response.cancel();
    auto removing = on_pool(rt, path, [&] { return remove_file(path); });
    (void)co_await std::move(removing);  // the size is the error to report
    co_return failed(too_large(d));
  }

  auto opened_job = on_pool(rt, path, [&]() -> std::expected<platform::UniqueFd, Error> {
    platform::UniqueFd fd(::open(path.c_str(), flags, 0644));
    if (!fd) return std::unexpected(io_error(errno, path));
    return fd;
  });
  auto opened = co_await std::move(opened_job);
  if (!opened) co_return failed(std::move(opened.error()));
  platform::UniqueFd fd = std::move(*opened);

  // Chunks are hashed here and written in batches on the pool, so a large
  // archive does not take one pool hop per network read.
  std::string batch;
  for (;;) {
    auto next = response.next_chunk();
    auto chunk = co_await std::move(next);
    if (!chunk) {
      auto keeping = write_batch_on_pool(rt, fd.get(), &batch, path);  // what arrived stays for the next attempt
      (void)co_await std::move(keeping);
      // What arrived stays, so another try resumes after it.
      co_return Tried{
          std::unexpected(Error(Error::Network{registry::url_without_query(d.url), chunk.error().message()})),
          net::http::retryable_error(chunk.error())};
    }
    if (!*chunk) break;
    const std::string& bytes = **chunk;
    if (bytes.size() > room()) {
      response.cancel();
      fd.reset();
      auto removing = on_pool(rt, path, [&] { return remove_file(path); });
      (void)co_await std::move(removing);  // the size is the error to report
      co_return failed(too_large(d));
    }
    partial.hash.update(bytes);
    batch += bytes;
    partial.done += bytes.size();
    if (batch.size() >= write_batch) {
      auto writing = write_batch_on_pool(rt, fd.get(), &batch, path);
      auto written = co_await std::move(writing);
      if (!written) co_return failed(std::move(written.error()));
    }
    if (d.progress) d.progress(partial.done, d.expected_size);
  }
  auto writing = write_batch_on_pool(rt, fd.get(), &batch, path);
  auto written = co_await std::move(writing);
  if (!written) co_return failed(std::move(written.error()));
  auto synced_job = on_pool(rt, path, [&]() -> std::expected<void, Error> {
    if (::fsync(fd.get()) != 0) return std::unexpected(io_error(errno, path));
    fd.reset();
    return {};
  });
  auto synced = co_await std::move(synced_job);
  if (!synced) co_return failed(std::move(synced.error()));

  const std::string actual = partial.hash.hex();
  if (actual != d.expected_sha256) {
    auto removing = on_pool(rt, path, [&] { return remove_file(path); });
    (void)co_await std::move(removing);  // the mismatch is the error to report
    co_return failed(Error(Error::HashMismatch{registry::url_without_query(d.url), d.expected_sha256, actual}));
  }
  co_return Tried{path};
}

}  // namespace

boost::asio::awaitable<std::expected<stdfs::path, Error>> download_archive(net::http::Client client,
                                                                           runtime::Runtime& runtime,
                                                                           ArchiveDownload download) {
  // A busy or failing server, or a cut transfer, is tried again a few times,
  // as the CDN is.
  net::http::BoundedRetries retries;
  runtime::Clock& clock = download.clock != nullptr ? *download.clock : runtime::SystemClock::instance();
  auto running = attempt(client, runtime, download, true);
  Tried outcome = co_await std::move(running);
  std::uint32_t tries = 1;
  std::string last_failure;
  while (outcome.retryable) {
    const auto wait = retries.next(outcome.retry_after);
    if (!wait) break;
    auto sleeping = clock.sleep_for(*wait);
    co_await std::move(sleeping);
    if (!outcome.result) last_failure = outcome.result.error().message();
    auto again = attempt(client, runtime, download, true);
    outcome = co_await std::move(again);
    ++tries;
  }
  if (outcome.result && tries > 1) {
    net::http::log_retry_success("kpm_core::download", download.url, tries, last_failure);
  }
  co_return std::move(outcome.result);
}

}  // namespace kpm_core::download
