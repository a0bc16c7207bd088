#include "kpm-core/archive_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <exception>
#include <optional>
#include <system_error>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "downloads/file_jobs.hpp"
#include "downloads/quiet_watch.hpp"
#include "kpm-core/download.hpp"
#include "kpm-core/redirects.hpp"
#include "kpm-core/registry.hpp"
#include "kpm-core/sha256.hpp"
#include "logging/logging.hpp"
#include "net/retry.hpp"
#include "net/retry_counts.hpp"
#include "net/status.hpp"
#include "platform/unique_fd.hpp"
#include "runtime/cancel.hpp"
#include "runtime/clock.hpp"
#include "runtime/errors.hpp"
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
  std::string words{};  // the failure for a person waiting on a retry; empty: the error's text
  bool name_unresolved = false;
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

boost::asio::awaitable<std::expected<void, Error>> remove_on_pool(runtime::Runtime& rt, stdfs::path path) {
  auto job = on_pool(rt, path, [&] { return remove_file(path); });
  co_return co_await std::move(job);
}

// Step 1: the destination's folder.
boost::asio::awaitable<std::expected<void, Error>> make_parent_folder(runtime::Runtime& rt, stdfs::path path) {
  if (!path.has_parent_path()) co_return std::expected<void, Error>{};
  const stdfs::path folder = path.parent_path();
  auto made_job = on_pool(rt, folder, [&]() -> std::expected<void, Error> {
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (ec) return std::unexpected(Error::io(ec, folder));
    return {};
  });
  co_return co_await std::move(made_job);
}

boost::asio::awaitable<std::expected<Partial, Error>> read_partial_on_pool(runtime::Runtime& rt, stdfs::path path) {
  auto job = on_pool(rt, path, [&] { return read_partial(path); });
  co_return co_await std::move(job);
}

// Step 3: the request, with the registry's token when it has one, and once
// more with a renewed token after a 401.
boost::asio::awaitable<std::expected<RedirectedResponse, Tried>> send_authorized(net::http::Client client,
                                                                                 const ArchiveDownload* d,
                                                                                 std::uint64_t resume_from) {
  std::optional<std::string> authorization;
  if (d->auth) {
    auto asking = d->auth->bearer();
    auto bearer = co_await std::move(asking);
    if (!bearer) co_return std::unexpected(failed(std::move(bearer.error())));
    authorization = std::move(*bearer);
  }
  const ArchiveRequest request{d->url, d->headers};
  auto sending = send_with_redirects(authorization, client, request, resume_from);
  auto sent = co_await std::move(sending);
  if (!sent) {
    co_return std::unexpected(Tried{std::unexpected(std::move(sent.error().error)), sent.error().retryable,
                                    std::nullopt, std::move(sent.error().words), sent.error().name_unresolved});
  }
  if (sent->response.status() == 401 && d->auth) {
    auto renewing = d->auth->renew();
    auto renewed = co_await std::move(renewing);
    if (!renewed) co_return std::unexpected(failed(std::move(renewed.error())));
    if (*renewed) {
      auto again = send_with_redirects(std::move(*renewed), client, request, resume_from);
      sent = co_await std::move(again);
      if (!sent) {
        co_return std::unexpected(Tried{std::unexpected(std::move(sent.error().error)), sent.error().retryable,
                                        std::nullopt, std::move(sent.error().words), sent.error().name_unresolved});
      }
    }
  }
  co_return std::move(*sent);
}

// A status that brings no archive: the status and its reason. A server's
// error page says no more, at length; a little of it is read so that the
// connection serves again.
boost::asio::awaitable<Tried> refused(net::http::Response* response, std::string url) {
  const int status = response->status();
  const std::string final_url = registry::url_without_query(response->head().url.empty() ? url : response->head().url);
  auto reading = response->text(error_page_limit);
  (void)co_await std::move(reading);
  co_return Tried{std::unexpected(Error(Error::Http{static_cast<std::uint16_t>(status), final_url,
                                                    std::string(net::http::reason_phrase(status))})),
                  net::http::retryable_status(status), net::http::retry_after(response->head().headers)};
}

// What the archive may still grow by.
std::uint64_t room_left(const ArchiveDownload& d, const Partial& partial) {
  const std::uint64_t limit = archive_limit(d);
  return partial.done < limit ? limit - partial.done : 0;
}

boost::asio::awaitable<std::expected<platform::UniqueFd, Error>> open_destination(runtime::Runtime& rt,
                                                                                  stdfs::path path, int flags) {
  auto opened_job = on_pool(rt, path, [&]() -> std::expected<platform::UniqueFd, Error> {
    platform::UniqueFd fd(::open(path.c_str(), flags, 0644));
    if (!fd) return std::unexpected(io_error(errno, path));
    return fd;
  });
  co_return co_await std::move(opened_job);
}

// Step 5: the body. Chunks are hashed here and written in batches on the
// pool, so a large archive does not take one pool hop per network read.
boost::asio::awaitable<std::expected<void, Tried>> receive_body(runtime::Runtime& rt, net::http::Response* response,
                                                                const ArchiveDownload* d, platform::UniqueFd* fd,
                                                                Partial* partial) {
  const stdfs::path& path = d->destination;
  std::string batch;
  for (;;) {
    auto next = response->next_chunk();
    auto chunk = co_await std::move(next);
    if (!chunk) {
      auto keeping = write_batch_on_pool(rt, fd->get(), &batch, path);  // what arrived stays for the next attempt
      (void)co_await std::move(keeping);
      // What arrived stays, so another try resumes after it.
      co_return std::unexpected(
          Tried{std::unexpected(Error(Error::Network{registry::url_without_query(d->url), chunk.error().message()})),
                net::http::retryable_error(chunk.error()), std::nullopt, chunk.error().message()});
    }
    if (!*chunk) break;
    const std::string& bytes = **chunk;
    if (bytes.size() > room_left(*d, *partial)) {
      response->cancel();
      fd->reset();
      auto removing = remove_on_pool(rt, path);
      (void)co_await std::move(removing);  // the size is the error to report
      co_return std::unexpected(failed(too_large(*d)));
    }
    partial->hash.update(bytes);
    batch += bytes;
    partial->done += bytes.size();
    if (batch.size() >= write_batch) {
      auto writing = write_batch_on_pool(rt, fd->get(), &batch, path);
      auto written = co_await std::move(writing);
      if (!written) co_return std::unexpected(failed(std::move(written.error())));
    }
    if (d->progress) d->progress(partial->done, d->expected_size);
  }
  auto writing = write_batch_on_pool(rt, fd->get(), &batch, path);
  auto written = co_await std::move(writing);
  if (!written) co_return std::unexpected(failed(std::move(written.error())));
  co_return std::expected<void, Tried>{};
}

boost::asio::awaitable<std::expected<void, Error>> sync_and_close(runtime::Runtime& rt, platform::UniqueFd* fd,
                                                                  stdfs::path path) {
  auto synced_job = on_pool(rt, path, [&]() -> std::expected<void, Error> {
    // Written in place as it arrives (a later try resumes after what is
    // there), so neither atomic_write nor a tree: flushed before the digest.
    if (::fsync(fd->get()) != 0) return std::unexpected(io_error(errno, path));
    fd->reset();
    return {};
  });
  co_return co_await std::move(synced_job);
}

// Step 6: the digest. A mismatch removes what arrived.
boost::asio::awaitable<Tried> check_digest(runtime::Runtime& rt, const ArchiveDownload* d, std::string actual) {
  if (actual != d->expected_sha256) {
    auto removing = remove_on_pool(rt, d->destination);
    (void)co_await std::move(removing);  // the mismatch is the error to report
    co_return failed(Error(Error::HashMismatch{registry::url_without_query(d->url), d->expected_sha256, actual}));
  }
  co_return Tried{d->destination};
}

boost::asio::awaitable<Tried> attempt(net::http::Client client, runtime::Runtime& rt, ArchiveDownload d,
                                      bool may_restart) {
  const stdfs::path& path = d.destination;
  auto making = make_parent_folder(rt, path);
  auto made = co_await std::move(making);
  if (!made) co_return failed(std::move(made.error()));

  // Step 2: what the destination holds already; a file as long as the
  // archive that is not the archive starts again.
  auto reading = read_partial_on_pool(rt, path);
  auto partial_read = co_await std::move(reading);
  if (!partial_read) co_return failed(std::move(partial_read.error()));
  Partial partial = std::move(*partial_read);
  const bool whole = d.expected_size ? partial.done == *d.expected_size : partial.done > 0;
  if (whole && partial.hash.hex() == d.expected_sha256) co_return Tried{path};
  if (d.expected_size && partial.done >= *d.expected_size) {
    auto removing = remove_on_pool(rt, path);
    auto removed = co_await std::move(removing);
    if (!removed) co_return failed(std::move(removed.error()));
    partial.hash.reset();
    partial.done = 0;
  }

  std::optional<detail::QuietWatch> quiet;
  if (d.notice) {
    auto executor = co_await boost::asio::this_coro::executor;
    detail::QuietWatch::Tell tell = d.notice;
    quiet.emplace(std::move(executor), d.clock, std::move(tell));
  }
  auto sending = send_authorized(client, &d, partial.done);
  auto sent = co_await std::move(sending);
  if (quiet && sent) quiet->answered();
  quiet.reset();
  if (!sent) co_return std::move(sent.error());
  net::http::Response& response = sent->response;

  // Step 4: the status decides whether the body replaces the file or extends it.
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
    auto removing = remove_on_pool(rt, path);
    auto removed = co_await std::move(removing);
    if (!removed) co_return failed(std::move(removed.error()));
    auto again = attempt(client, rt, d, false);
    co_return co_await std::move(again);
  } else {
    auto refusing = refused(&response, d.url);
    co_return co_await std::move(refusing);
  }

  // A body announced as too large is refused before a byte of it is kept.
  if (const auto length = response.head().content_length(); length && *length > room_left(d, partial)) {
    response.cancel();
    auto removing = remove_on_pool(rt, path);
    (void)co_await std::move(removing);  // the size is the error to report
    co_return failed(too_large(d));
  }

  auto opening = open_destination(rt, path, flags);
  auto opened = co_await std::move(opening);
  if (!opened) co_return failed(std::move(opened.error()));
  platform::UniqueFd fd = std::move(*opened);

  auto receiving = receive_body(rt, &response, &d, &fd, &partial);
  auto received = co_await std::move(receiving);
  if (!received) co_return std::move(received.error());
  auto syncing = sync_and_close(rt, &fd, path);
  auto synced = co_await std::move(syncing);
  if (!synced) co_return failed(std::move(synced.error()));

  auto checking = check_digest(rt, &d, partial.hash.hex());
  co_return co_await std::move(checking);
}

}  // namespace

boost::asio::awaitable<std::expected<stdfs::path, Error>> download_archive(net::http::Client client,
                                                                           runtime::Runtime& runtime,
                                                                           ArchiveDownload download) {
  // A busy or failing server, or a cut transfer, is tried again a few times,
  // as the CDN is; a name that does not resolve, for
  // `name_lookup_rounds`.
  net::http::BoundedRetries retries(net::http::retry_counts::package_archive);
  std::uint32_t rounds_left = name_lookup_rounds - 1;
  runtime::Clock& clock = download.clock != nullptr ? *download.clock : runtime::SystemClock::instance();
  const runtime::CancelToken cancel = download.cancel;
  try {
    auto running = runtime::cancellable(cancel, attempt(client, runtime, download, true));
    Tried outcome = co_await std::move(running);
    std::uint32_t tries = 1;
    std::string last_failure;
    while (outcome.retryable) {
      auto wait = retries.next(outcome.retry_after);
      if (!wait && outcome.name_unresolved && rounds_left > 0) {
        --rounds_left;
        retries = net::http::BoundedRetries(net::http::retry_counts::package_archive);
        wait = retries.next(std::nullopt);
      }
      if (!wait) break;
      const std::string words = !outcome.words.empty()       ? outcome.words
                                : outcome.result.has_value() ? std::string()
                                                             : outcome.result.error().message();
      const std::string notice = net::http::retry_notice(words, *wait);
      LOG_WARN("kpm_core::download", "archive not fetched; trying again",
               {{"url", registry::url_without_query(download.url)}, {"notice", notice}});
      if (download.notice) download.notice(notice);
      auto sleeping = clock.sleep_for(*wait, cancel);
      co_await std::move(sleeping);
      if (!outcome.result) last_failure = outcome.result.error().message();
      auto again = runtime::cancellable(cancel, attempt(client, runtime, download, true));
      outcome = co_await std::move(again);
      ++tries;
    }
    if (outcome.result && tries > 1) {
      net::http::log_retry_success("kpm_core::download", download.url, tries, last_failure);
    }
    co_return std::move(outcome.result);
  } catch (const runtime::Cancelled&) {
    LOG_INFO("kpm_core::download", "archive download cancelled", {{"url", registry::url_without_query(download.url)}});
  }
  co_return std::unexpected(Error::message(std::string(errors::job_cancelled)));
}

}  // namespace kpm_core::download
