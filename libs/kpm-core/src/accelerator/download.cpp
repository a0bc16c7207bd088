/*
 * Downloads the installer into a folder by way of a ".part" file, which gets the final name only
 * once its bytes are flushed and their count matches the announced length. download_installer runs
 * the steps in a fixed order: host check, folder, request, part file, body, flush, length check,
 * rename. Blocking file calls are handed to on_pool while the coroutine waits. The helpers borrow
 * the response, source and descriptor by pointer from download_installer's frame, which outlives
 * them because it awaits each one.
 */
#include "kpm-core/accelerator/download.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "downloads/file_jobs.hpp"
#include "kpm-core/registry.hpp"
#include "net/url.hpp"
#include "platform/unique_fd.hpp"
#include "runtime/runtime.hpp"
#include "support/text.hpp"
#include <base/ascii.hpp>

namespace kpm_core::accelerator {

namespace {

using errors::Error;
using jobs::io_error;
using jobs::on_pool;
using jobs::write_all;
namespace stdfs = std::filesystem;

// True only for a closed connection with a known length not yet reached: 40 of 100 bytes is an
// early end. With no announced length there is nothing to compare with, so the close stays an
// ordinary network error.
bool ends_early(const net::Error& error, std::uint64_t done, std::optional<std::uint64_t> total) {
  const bool closed = error.kind() == net::ErrorKind::http_protocol || error.kind() == net::ErrorKind::closed;
  return closed && total && done < *total;
}

Error installer_too_large(const InstallerSource& source) {
  return Error(Error::Network{source.url, fmt::format("the installer is larger than {} bytes", source.max_bytes)});
}

// The folder is taken by value so that it lives in this coroutine's frame. The lambda refers to it
// there, and the frame stays until the awaited work is done.
boost::asio::awaitable<std::expected<void, Error>> create_folder(runtime::Runtime& rt, stdfs::path folder) {
  auto making = on_pool(rt, folder, [&]() -> std::expected<void, Error> {
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (ec) return std::unexpected(Error::io(ec, folder));
    return {};
  });
  co_return co_await std::move(making);
}

// The installer's response, once its status is a success and the length it
// announces fits the bound.
boost::asio::awaitable<std::expected<net::http::Response, Error>> request_installer(const InstallerSource* source) {
  const std::string& url = source->url;
  net::http::ClientOptions options = source->client;
  // Replaces whatever user agent the source's options carried.
  options.user_agent = registry::user_agent();
  auto executor = co_await boost::asio::this_coro::executor;
  auto client = net::http::Client::create(executor, std::move(options));
  if (!client) co_return std::unexpected(Error(Error::Network{url, client.error().message()}));

  net::http::Request request;
  request.url = url;
  auto sending = client->send(std::move(request));
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::unexpected(Error(Error::Network{url, sent.error().message()}));
  net::http::Response response = std::move(*sent);
  const int status = response.status();
  // Any status outside 200 to 299 is an error, including a redirect the client hands back. The
  // body is not wanted then, so the response is cancelled.
  if (status < 200 || status > 299) {
    response.cancel();
    co_return std::unexpected(Error(Error::Http{static_cast<std::uint16_t>(status), url, {}}));
  }
  const std::optional<std::uint64_t> total = response.head().content_length();
  // Refuses an oversized installer before the part file is opened. A response that announces no
  // length passes here and is held to the bound chunk by chunk in receive_installer.
  if (total && *total > source->max_bytes) {
    response.cancel();
    co_return std::unexpected(installer_too_large(*source));
  }
  co_return response;
}

boost::asio::awaitable<std::expected<platform::UniqueFd, Error>> open_part_file(runtime::Runtime& rt,
                                                                                stdfs::path part_path) {
  auto opening = on_pool(rt, part_path, [&]() -> std::expected<platform::UniqueFd, Error> {
    // O_TRUNC empties a part file left by an earlier attempt, so a download starts from byte zero
    // and is not resumed. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    platform::UniqueFd fd(::open(part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return std::unexpected(io_error(errno, part_path));
    return fd;
  });
  co_return co_await std::move(opening);
}

// Writes the body into the part file chunk by chunk; the bytes written. A
// body past the bound removes the part file.
boost::asio::awaitable<std::expected<std::uint64_t, Error>> receive_installer(
    runtime::Runtime& rt, net::http::Response* response, const InstallerSource* source, platform::UniqueFd* fd,
    stdfs::path part_path, const DownloadProgress* progress) {
  const std::optional<std::uint64_t> total = response->head().content_length();
  std::uint64_t done = 0;
  for (;;) {
    auto next = response->next_chunk();
    auto chunk = co_await std::move(next);
    if (!chunk) {
      // A connection closed before the announced length is a short body,
      // checked by the caller; a stall or another failure is reported as it is.
      if (ends_early(chunk.error(), done, total)) break;
      co_return std::unexpected(Error(Error::Network{source->url, chunk.error().message()}));
    }
    // A successful read without a chunk marks the end of the body.
    if (!*chunk) break;
    const std::string& bytes = **chunk;
    // Comparing with the room left avoids overflow: done never passes max_bytes, so the
    // subtraction cannot wrap, whereas done plus the chunk size could. With a bound of 100 and 90
    // written, a chunk of 10 fits and one of 11 is refused.
    if (bytes.size() > source->max_bytes - done) {
      response->cancel();
      auto removing = on_pool(rt, part_path, [&]() -> std::expected<void, Error> {
        fd->reset();
        ::unlink(part_path.c_str());  // the bound is the error to report
        return {};
      });
      (void)co_await std::move(removing);
      co_return std::unexpected(installer_too_large(*source));
    }
    // Awaited before the next chunk is requested. That keeps the chunks in order, keeps the
    // borrowed bytes alive during the write, and holds one chunk in memory at a time.
    auto writing = on_pool(rt, part_path, [&] { return write_all(fd->get(), bytes, part_path); });
    auto written = co_await std::move(writing);
    if (!written) co_return std::unexpected(std::move(written.error()));
    done += bytes.size();
    // Called after the write, so the figure counts bytes handed to the file, not just received. An
    // empty callback is skipped, and the total may be none.
    if (*progress) (*progress)(done, total);
  }
  co_return done;
}

boost::asio::awaitable<std::expected<void, Error>> sync_and_close_part(runtime::Runtime& rt, platform::UniqueFd* fd,
                                                                       stdfs::path part_path) {
  auto syncing = on_pool(rt, part_path, [&]() -> std::expected<void, Error> {
    // Streamed into the part file across awaits, so not atomic_write's whole
    // bytes: flushed here, before the part takes its final name.
    if (::fsync(fd->get()) != 0) return std::unexpected(io_error(errno, part_path));
    // Closing here, after the flush, means the file is no longer open when it is renamed or
    // removed.
    fd->reset();
    return {};
  });
  co_return co_await std::move(syncing);
}

}  // namespace

std::string installer_file_name(std::string_view url) {
  const auto slash = url.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  return name.empty() ? std::string("unity-accelerator-installer") : std::string(name);
}

// The host must match as a whole, ignoring case, so "cdn.example.com" does not pass for
// "example.com". A URL that does not parse, or a scheme other than https, gives false.
bool is_download_host(std::string_view url, std::string_view host) {
  auto parsed = net::url::parse(url);
  return parsed && parsed->scheme == "https" && base::iequals(parsed->host, host);
}

boost::asio::awaitable<std::expected<stdfs::path, Error>> download_installer(runtime::Runtime& rt,
                                                                             InstallerSource source, stdfs::path folder,
                                                                             DownloadProgress progress) {
  // Refers into the by-value parameter, which lives in the coroutine frame and so stays valid
  // across every await below.
  const std::string& url = source.url;
  // Comes first so that a refused URL creates no folder and sends no request.
  if (!is_download_host(url, source.host)) {
    co_return std::unexpected(
        Error(Error::Accelerator{fmt::format("{} is not on Unity's download host ({})", url, source.host)}));
  }
  auto making = create_folder(rt, folder);
  auto made = co_await std::move(making);
  if (!made) co_return std::unexpected(std::move(made.error()));

  const std::string name = installer_file_name(url);
  const stdfs::path final_path = folder / name;
  // Sits beside the final file on purpose: the rename at the end then stays within one folder.
  const stdfs::path part_path = folder / fmt::format("{}.part", name);

  auto requesting = request_installer(&source);
  auto requested = co_await std::move(requesting);
  if (!requested) co_return std::unexpected(std::move(requested.error()));
  net::http::Response response = std::move(*requested);
  const std::optional<std::uint64_t> total = response.head().content_length();

  auto opening = open_part_file(rt, part_path);
  auto opened = co_await std::move(opening);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  platform::UniqueFd fd = std::move(*opened);

  auto receiving = receive_installer(rt, &response, &source, &fd, part_path, &progress);
  auto received = co_await std::move(receiving);
  if (!received) co_return std::unexpected(std::move(received.error()));
  const std::uint64_t done = *received;
  auto syncing = sync_and_close_part(rt, &fd, part_path);
  auto synced = co_await std::move(syncing);
  if (!synced) co_return std::unexpected(std::move(synced.error()));

  // receive_installer also returns normally when the connection closed early, so the short body is
  // caught here. With 40 of 100 bytes the part file is removed and the error names both numbers.
  // Without an announced length this check does not apply.
  if (total && done != *total) {
    auto removing = on_pool(rt, part_path, [&]() -> std::expected<void, Error> {
      ::unlink(part_path.c_str());  // the short body is the error to report
      return {};
    });
    (void)co_await std::move(removing);
    co_return std::unexpected(
        Error(Error::Network{url, fmt::format("the download stopped at {} of {} bytes", done, *total)}));
  }
  auto renaming = on_pool(rt, final_path, [&]() -> std::expected<void, Error> {
    // Within one folder, rename swaps the name in a single step and replaces an installer already
    // there. Whoever opens the final name finds either the old file or the complete new one.
    if (::rename(part_path.c_str(), final_path.c_str()) != 0) return std::unexpected(io_error(errno, final_path));
    return {};
  });
  auto renamed = co_await std::move(renaming);
  if (!renamed) co_return std::unexpected(std::move(renamed.error()));
  co_return final_path;
}

}  // namespace kpm_core::accelerator
