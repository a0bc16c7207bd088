#include "self_update/download.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "boundary/shell.hpp"
#include "logging/logging.hpp"
#include "net/http.hpp"
#include "records/records.hpp"
#include "self_update/http_client.hpp"
#include "self_update/signature.hpp"
#include "self_update/texts.hpp"

namespace orvane::self_update {

namespace {

void emit_progress(const UpdaterConfig& config, const boundary::SelfUpdateProgress& progress) {
  if (!config.progress) return;
  try {
    config.progress(progress);
  } catch (...) {  // NOLINT(bugprone-empty-catch): a progress event is best effort
    // A lost progress event does not stop the download.
  }
}

}  // namespace

boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, std::string>> download_update(Updater updater,
                                                                                              LauncherUpdate update) {
  using Bytes = std::vector<std::uint8_t>;
  const UpdaterConfig& config = updater.config();
  LOG_INFO(lib_target, "self-update: downloading launcher update", {{"latest", update.version}});
  auto fail = [](std::string error) -> std::expected<Bytes, std::string> {
    LOG_WARN(lib_target, "self-update: download failed", {{"error", error}});
    return std::unexpected(std::move(error));
  };

  auto made = co_await make_client();
  if (!made) co_return fail(made.error());
  net::http::Client client = std::move(*made);
  if (!update.download_url.starts_with("https://")) {
    LOG_WARN(lib_target, "self-update: the installer is not fetched over https", {{"url", update.download_url}});
  }
  net::http::Request request;
  request.url = update.download_url;
  request.headers.push_back({"Accept", "application/octet-stream"});
  auto sending = client.send(std::move(request));
  auto sent = co_await std::move(sending);
  if (!sent) co_return fail(sent.error().message());
  net::http::Response response = std::move(*sent);
  if (response.status() < 200 || response.status() > 299) {
    co_return fail(fmt::format("Download request failed with status: {}", response.status()));
  }
  const std::optional<std::uint64_t> content_length = response.head().content_length();

  Bytes buffer;
  std::uint64_t downloaded = 0;
  while (true) {
    auto reading = response.next_chunk();
    auto chunk = co_await std::move(reading);
    if (!chunk) co_return fail(chunk.error().message());
    if (!*chunk) break;
    const std::string& data = **chunk;
    downloaded += data.size();
    emit_progress(config, boundary::SelfUpdateDownloading{downloaded, content_length});
    buffer.insert(buffer.end(), data.begin(), data.end());
  }
  LOG_INFO(lib_target, "self-update: download finished, verifying", {{"bytes", downloaded}});
  emit_progress(config, boundary::SelfUpdateFinished{downloaded});

  if (auto ok = verify_update(config.pubkey, update, buffer); !ok) co_return fail(ok.error());
  co_return std::move(buffer);
}

}  // namespace orvane::self_update
