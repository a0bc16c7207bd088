/*
 * Asks the configured endpoints for a feed, one after another, and stops at the first that gives a
 * definite answer. A failed request, a status outside 2xx or a refused document moves `check` on
 * to the next endpoint; `last_error` carries what to report if none answers. `check_feed` wraps
 * this and turns one kind of error into "no update".
 */
#include "self_update/check.hpp"

#include <utility>

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "net/http.hpp"
#include "self_update/http_client.hpp"
#include "self_update/texts.hpp"

namespace orvane::self_update {

namespace {

// The largest feed document read: a few platform entries take a few KiB.
constexpr std::size_t feed_limit = 1uz << 20;

}  // namespace

boost::asio::awaitable<std::expected<std::optional<LauncherUpdate>, SelfUpdateError>> check(Updater updater) {
  using Result = std::expected<std::optional<LauncherUpdate>, SelfUpdateError>;
  auto made = co_await make_client();
  if (!made) co_return core::fail(SelfUpdateFailure::feed_unreachable, std::move(made.error()));
  net::http::Client client = std::move(*made);
  const std::string& current = updater.config().current_version;

  // The last endpoint's failure is the check's when none gives a feed.
  std::optional<SelfUpdateError> last_error;
  // Only some failures replace `last_error`. With a 403 from the first endpoint and a 404 from the
  // second, the refusal is still what gets reported.
  for (const auto& endpoint : updater.config().endpoints) {
    net::http::Request request;
    request.url = expand_endpoint(endpoint, current);
    request.headers.push_back({"Accept", "application/json"});
    auto sending = client.send(std::move(request));
    auto sent = co_await std::move(sending);
    if (!sent) {
      last_error = SelfUpdateError{SelfUpdateFailure::feed_unreachable, sent.error().message()};
      LOG_DEBUG(lib_target, "self-update: feed request failed", {{"error", last_error->text}});
      continue;
    }
    net::http::Response response = std::move(*sent);
    const int status = response.status();
    // 204 is a full answer, no update, so the remaining endpoints aren't asked.
    if (status == 204) co_return Result(std::nullopt);
    if (status < 200 || status > 299) {
      LOG_DEBUG(lib_target, "self-update: feed answered outside 2xx", {{"status", status}});
      // A refusal (a proxy or the host saying no) is not a feed that went missing.
      if (status == 401 || status == 403 || status == 407)
        last_error = SelfUpdateError{SelfUpdateFailure::feed_unreachable,
                                     fmt::format("the update server refused the request (HTTP {})", status)};
      // Other statuses leave `last_error` as it was. If every endpoint answers 404 it stays empty,
      // and the check ends with `no_valid_release_text`.
      continue;
    }
    auto reading = response.text(feed_limit);
    auto body = co_await std::move(reading);
    // A body that can't be read ends the check here; later endpoints are not tried.
    if (!body) co_return core::fail(SelfUpdateFailure::feed_unreachable, body.error().message());
    FeedOutcome outcome = read_feed(*body, current);
    // A document that can't be used counts against this endpoint only, so another may still supply
    // a good one.
    if (outcome.error && outcome.error->kind == SelfUpdateFailure::feed_document) {
      last_error = std::move(outcome.error);
      LOG_DEBUG(lib_target, "self-update: feed document refused", {{"error", last_error->text}});
      continue;
    }
    // Any other feed error is final. This is the one way `no_platform_entry` can leave `check`,
    // and `check_feed` relies on getting it unchanged.
    if (outcome.error) co_return std::unexpected(std::move(*outcome.error));
    co_return Result(std::move(outcome.update));
  }
  if (last_error) co_return std::unexpected(std::move(*last_error));
  co_return core::fail(SelfUpdateFailure::feed_unreachable, std::string(no_valid_release_text));
}

boost::asio::awaitable<std::expected<std::optional<LauncherUpdate>, SelfUpdateError>> check_feed(Updater updater) {
  auto checking = check(updater);
  auto result = co_await std::move(checking);
  if (result) co_return std::move(*result);
  // Only this kind becomes an empty success. All others go back to the caller as errors, so an
  // unreachable feed isn't mistaken for being up to date.
  if (result.error().kind == SelfUpdateFailure::no_platform_entry) {
    const std::string& e = result.error().text;
    LOG_INFO(lib_target, "self-update: feed lists no build for this platform - treating as up to date", {{"error", e}});
    co_return std::optional<LauncherUpdate>();
  }
  co_return std::unexpected(std::move(result.error()));
}

}  // namespace orvane::self_update
