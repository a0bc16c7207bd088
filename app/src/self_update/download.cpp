/*
 * Downloads an installer into a temporary file and hands it over only after `verify_update_file`
 * accepts it. Chunks pass from the reply through the size checks into `batch`, which is appended
 * to the file whenever it is large enough. File steps go through `on_pool` and `file_work`, which
 * use the runtime's blocking pool if there is a runtime and run inline otherwise. Each step is
 * awaited before the next begins, so the file and the batch need no lock.
 */
#include "self_update/download.hpp"

#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "boundary/shell.hpp"
#include "logging/logging.hpp"
#include "net/http.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"
#include "self_update/http_client.hpp"
#include "self_update/signature.hpp"
#include "self_update/texts.hpp"

namespace orvane::self_update {

namespace {

// Received chunks are gathered up to this size before one write job.
constexpr std::size_t write_batch = 1uz << 20;

void emit_progress(const UpdaterConfig& config, const boundary::SelfUpdateProgress& progress) {
  // The callback is optional; without one the download runs the same and reports nothing.
  if (!config.progress) return;
  try {
    config.progress(progress);
  } catch (...) {  // NOLINT(bugprone-empty-catch): a progress event is best effort
    // A lost progress event does not stop the download.
  }
}

std::string announced_too_large(std::uint64_t length, std::uint64_t largest_installer) {
  return fmt::format(
      "The update was not downloaded: the server announced {} bytes, more than the {} bytes a launcher installer may "
      "have",
      length, largest_installer);
}

std::string grew_too_large(std::uint64_t largest_installer) {
  return fmt::format(
      "The update download was stopped: the server sent more than the {} bytes a launcher installer may have",
      largest_installer);
}

std::string grew_past_length(std::uint64_t length) {
  return fmt::format("The update download was stopped: the server sent more than the {} bytes it announced", length);
}

net::http::Request installer_request(const LauncherUpdate& update) {
  if (!update.download_url.starts_with("https://")) {
    LOG_WARN(lib_target, "self-update: the installer is not fetched over https", {{"url", update.download_url}});
  }
  net::http::Request request;
  request.url = update.download_url;
  request.headers.push_back({"Accept", "application/octet-stream"});
  return request;
}

// A body without end stops at the bound, not when the memory or the disk is full.
std::optional<std::string> body_overrun(std::uint64_t downloaded, std::optional<std::uint64_t> content_length,
                                        std::uint64_t largest_installer) {
  // Receiving exactly the announced size is fine: with 100 announced, byte 101 is the first that
  // stops the download. `download_update` has already refused an announced length above the
  // largest installer, so the second test decides only when no length was announced.
  if (content_length && downloaded > *content_length) return grew_past_length(*content_length);
  if (downloaded > largest_installer) return grew_too_large(largest_installer);
  return std::nullopt;
}

// A blocking step on the pool: its own result, or why the pool did not run it.
template <class Step>
boost::asio::awaitable<std::expected<void, std::string>> on_pool(runtime::Runtime* rt, Step step) {
  // Two results are kept apart: `ran` tells whether the pool ran the job, `out` is what the step
  // itself returned.
  std::expected<void, std::string> out;
  // The job refers to `out` and `step` in this coroutine's frame. That holds because the coroutine
  // doesn't finish until the job has been awaited.
  std::move_only_function<void()> job = [&out, &step] { out = step(); };
  auto running = file_work(rt, std::move(job));
  auto ran = co_await std::move(running);
  if (!ran) co_return ran;
  co_return out;
}

}  // namespace

boost::asio::awaitable<std::expected<void, std::string>> file_work(runtime::Runtime* rt,
                                                                   std::move_only_function<void()> fn) {
  // Without a runtime there is no pool, so the work runs right here on the awaiting thread.
  if (rt == nullptr) {
    fn();
    co_return std::expected<void, std::string>{};
  }
  try {
    auto job = rt->blocking(std::move(fn));
    co_await std::move(job);
  } catch (const std::exception& e) {
    // A standard exception from queueing or awaiting the job becomes an ordinary error text, so
    // callers have one kind of failure to handle.
    co_return std::unexpected(fmt::format("the installer's file work did not run: {}", e.what()));
  }
  co_return std::expected<void, std::string>{};
}

boost::asio::awaitable<std::expected<InstallerFile, std::string>> download_update(Updater updater,
                                                                                  LauncherUpdate update) {
  const UpdaterConfig& config = updater.config();
  LOG_INFO(lib_target, "self-update: downloading launcher update", {{"latest", update.version}});
  // Every failing return below goes through this, which gives each failed download one warning
  // with its text.
  auto fail = [](std::string error) -> std::expected<InstallerFile, std::string> {
    LOG_WARN(lib_target, "self-update: download failed", {{"error", error}});
    return std::unexpected(std::move(error));
  };
  auto made = co_await make_client();
  if (!made) co_return fail(made.error());
  net::http::Client client = std::move(*made);
  auto sending = client.send(installer_request(update));
  auto sent = co_await std::move(sending);
  if (!sent) co_return fail(sent.error().message());
  net::http::Response response = std::move(*sent);
  if (response.status() < 200 || response.status() > 299) {
    co_return fail(fmt::format("Download request failed with status: {}", response.status()));
  }
  const std::optional<std::uint64_t> content_length = response.head().content_length();
  // Refuses before any file is created. A length equal to the limit passes; a reply without a
  // length is held to the limit only by the running count below.
  if (content_length && *content_length > config.largest_installer) {
    response.cancel();
    co_return fail(announced_too_large(*content_length, config.largest_installer));
  }

  // Filled by `create` on the pool. The steps after it may use it unchecked, because a failed
  // creation returns first.
  std::optional<InstallerFile> file;
  auto create = [&]() -> std::expected<void, std::string> {
    auto created = InstallerFile::create(config.temp_root, config.product_name, update.version);
    if (!created) return std::unexpected(std::move(created.error()));
    file.emplace(std::move(*created));
    return {};
  };
  auto creating = on_pool(config.runtime, std::move(create));
  if (auto created = co_await std::move(creating); !created) co_return fail(std::move(created.error()));

  std::string batch;
  // Captures by reference and is passed to `on_pool` by copy, so it can serve for every batch;
  // `create` and `finish` run once and are moved.
  auto append = [&]() -> std::expected<void, std::string> {
    auto written = file->append(batch);
    // Cleared whether or not the write worked, since a failed write ends the download. Without
    // this the next job would write the same bytes again.
    batch.clear();
    return written;
  };
  std::uint64_t downloaded = 0;
  while (true) {
    auto reading = response.next_chunk();
    auto chunk = co_await std::move(reading);
    if (!chunk) co_return fail(chunk.error().message());
    if (!*chunk) break;
    const std::string& data = **chunk;
    // Counted before the chunk joins the batch, so the chunk that breaks a limit is never reported
    // or written.
    downloaded += data.size();
    if (auto overrun = body_overrun(downloaded, content_length, config.largest_installer)) {
      response.cancel();
      co_return fail(std::move(*overrun));
    }
    // Sent as bytes arrive, which may be before they are in the file. The total is empty when the
    // server announced none.
    emit_progress(config, boundary::SelfUpdateDownloading{downloaded, content_length});
    batch += data;
    // Batches aren't cut to size: chunks of 400,000 bytes reach 1,200,000 with the third, above
    // the 1,048,576 limit, and all three go out in one job.
    if (batch.size() >= write_batch) {
      auto writing = on_pool(config.runtime, append);
      if (auto written = co_await std::move(writing); !written) co_return fail(std::move(written.error()));
    }
  }
  // Writes what is left under the batch size; without it the end of the installer would be
  // missing. The batch may be empty here.
  auto writing = on_pool(config.runtime, append);
  if (auto written = co_await std::move(writing); !written) co_return fail(std::move(written.error()));
  // Comes after the last append and before verification, which opens the installer by its path.
  auto finish = [&] { return file->finish(); };
  auto finishing = on_pool(config.runtime, std::move(finish));
  if (auto finished = co_await std::move(finishing); !finished) co_return fail(std::move(finished.error()));
  LOG_INFO(lib_target, "self-update: download finished, verifying", {{"bytes", downloaded}});
  // Says that all bytes have arrived, not that the installer was accepted: the verification below
  // can still fail the download.
  emit_progress(config, boundary::SelfUpdateFinished{downloaded});

  auto verify = [&] { return verify_update_file(config.pubkey, update, file->path()); };
  auto verifying = on_pool(config.runtime, std::move(verify));
  if (auto ok = co_await std::move(verifying); !ok) co_return fail(std::move(ok.error()));
  // Ownership of the file moves to the caller, and only on this path.
  co_return std::move(*file);
}

}  // namespace orvane::self_update
