#include <chrono>
#include <optional>
#include <utility>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "downloads/quiet_watch.hpp"
#include "kpm-core/download.hpp"
#include "kpm-core/fs.hpp"
#include "kpm-core/redirects.hpp"
#include "kpm-core/registry.hpp"
#include "kpm-core/repo_client.hpp"
#include "logging/logging.hpp"
#include "net/retry.hpp"
#include "net/retry_counts.hpp"
#include "net/status.hpp"
#include "runtime/clock.hpp"

namespace kpm_core::repo {

namespace {

using errors::Error;
using Fetched = std::pair<Listing, std::vector<std::string>>;

// An ETag counts only when made of visible ASCII and tab.
std::optional<std::string> usable_etag(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  for (const char ch : *value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return std::string(*value);
}

std::string now_text(const RepoClient& client) {
  const auto now = client.clock != nullptr ? client.clock->system_now() : std::chrono::system_clock::now();
  return records::format_rfc3339(std::chrono::floor<std::chrono::seconds>(now));
}

Fetched fresh(const RepoEntry& repository, std::optional<std::string> etag, ParsedListing parsed) {
  std::vector<std::string> warnings = parsed.warnings;
  Listing listing{repository.url,
                  repository.headers,
                  repository.missing,
                  repository.official,
                  std::move(etag),
                  std::make_shared<const ParsedListing>(std::move(parsed)),
                  false};
  return {std::move(listing), std::move(warnings)};
}

// The largest listing read: far beyond the packages of any repository, and
// short of what a body without end would fill.
constexpr std::size_t listing_body_limit = 64uz << 20;

// The request steps; an error here may be stood in for by the cache.
struct Attempt {
  std::expected<Fetched, Error> result;
  bool may_fall_back = true;  // false for a 2xx whose listing does not validate
  bool retryable = false;     // a 429 or 5xx, a cut transfer, a repository not reached
  std::optional<std::uint64_t> retry_after{};
  std::string words{};  // the failure for a person waiting on a retry; empty: the error's text
  bool name_unresolved = false;
};

// A request that got no response: a cut transfer or a repository not
// reached at all is tried again, as a 5xx is.
Attempt refused(RedirectFailure failure) {
  return Attempt{std::unexpected(std::move(failure.error)),
                 true,
                 failure.retryable,
                 std::nullopt,
                 std::move(failure.words),
                 failure.name_unresolved};
}

// Tells the log and the progress reports that the listing waits to be asked again.
void tell_retry(const RepoClient& client, const RepoEntry& repository, const Attempt& outcome,
                std::chrono::nanoseconds wait) {
  const std::string words = !outcome.words.empty()       ? outcome.words
                            : outcome.result.has_value() ? std::string()
                                                         : outcome.result.error().message();
  const std::string notice = net::http::retry_notice(words, wait);
  LOG_WARN("kpm_core::repo", "listing not fetched; trying again", {{"url", repository.url}, {"notice", notice}});
  if (client.progress && *client.progress) (*client.progress)(fmt::format("{}: {}", repository.url, notice), 0, {});
}

boost::asio::awaitable<Attempt> attempt(RepoClient client, RepoEntry repository, std::optional<CacheEntry> cached) {
  std::optional<std::string> etag_sent;
  if (cached && cached->etag) etag_sent = cached->etag;

  std::optional<std::string> authorization;
  const bool credential = repository.official && client.auth != nullptr;
  if (credential) {
    auto asking = client.auth->bearer();
    auto bearer = co_await std::move(asking);
    if (!bearer) co_return Attempt{std::unexpected(std::move(bearer.error()))};
    authorization = std::move(*bearer);
  }

  std::optional<detail::QuietWatch> quiet;
  if (client.progress && *client.progress) {
    // Made apart from the co_await: g++ 12 mishandles temporaries that share
    // a full-expression with it.
    auto executor = co_await boost::asio::this_coro::executor;
    detail::QuietWatch::Tell tell = [progress = client.progress, url = repository.url](std::string_view notice) {
      (*progress)(fmt::format("{}: {}", url, notice), 0, {});
    };
    quiet.emplace(std::move(executor), client.clock, std::move(tell));
  }
  auto getting = get_with_redirects(authorization, repository, client.client, etag_sent);
  auto got = co_await std::move(getting);
  if (quiet && got) quiet->answered();
  quiet.reset();
  if (!got) co_return refused(std::move(got.error()));
  if (got->unauthorized && credential) {
    auto renewing = client.auth->renew();
    auto renewed = co_await std::move(renewing);
    if (!renewed) co_return Attempt{std::unexpected(std::move(renewed.error()))};
    if (*renewed) {
      auto again = get_with_redirects(std::move(*renewed), repository, client.client, etag_sent);
      got = co_await std::move(again);
      if (!got) co_return refused(std::move(got.error()));
    }
  }
  net::http::Response& response = got->response;
  const int status = response.status();

  if (status == 304 && etag_sent) {
    auto parsed = parse_listing(cached->body);
    if (!parsed) co_return Attempt{std::unexpected(std::move(parsed.error())), false};
    co_return Attempt{fresh(repository, cached->etag, std::move(*parsed))};
  }

  auto etag = usable_etag(response.head().header("etag"));
  auto reading = response.text(listing_body_limit);
  auto bytes = co_await std::move(reading);
  if (!bytes) {
    co_return Attempt{std::unexpected(Error(Error::Network{repository.url, bytes.error().message()})), true,
                      net::http::retryable_error(bytes.error()), std::nullopt, bytes.error().message()};
  }
  std::string body = download::body_text(response.head(), *bytes);

  if (status == 403 && registry::is_account_not_registered(403, body)) {
    co_return Attempt{std::unexpected(
        Error(Error::Unauthorized{fmt::format("{}: {}", repository.url, Error::account_not_registered)}))};
  }
  if (status >= 200 && status <= 299) {
    auto parsed = parse_listing(body);
    if (!parsed) co_return Attempt{std::unexpected(std::move(parsed.error())), false};
    const CacheEntry entry{repository.url, etag, now_text(client), std::move(body)};
    (void)fs::write_atomic(cache_path(client, repository.url),
                           cache_text(entry));  // a failed write only loses the cache
    co_return Attempt{fresh(repository, std::move(etag), std::move(*parsed))};
  }
  // The status and its reason: a server's error page says no more, at length.
  co_return Attempt{std::unexpected(Error(Error::Http{static_cast<std::uint16_t>(status), repository.url,
                                                      std::string(net::http::reason_phrase(status))})),
                    true, net::http::retryable_status(status), net::http::retry_after(response.head().headers)};
}

}  // namespace

boost::asio::awaitable<std::expected<Fetched, Error>> fetch_listing(RepoClient client, RepoEntry repository) {
  const std::optional<CacheEntry> cached = read_cache_entry(client, repository.url);
  if (client.offline) {
    if (!cached) co_return std::unexpected(Error::message(repository.url + ": offline and no cached listing"));
    co_return Listing::from_raw(
        repository, *cached,
        fmt::format("{}: offline, using the listing cached {}", repository.url, cached->fetched_at));
  }
  // A busy or failing server is asked again a few times, as the CDN is; a
  // name that does not resolve, for `name_lookup_rounds`.
  net::http::BoundedRetries retries(net::http::retry_counts::package_listing);
  std::uint32_t rounds_left = name_lookup_rounds - 1;
  runtime::Clock& clock = client.clock != nullptr ? *client.clock : runtime::SystemClock::instance();
  auto trying = attempt(client, repository, cached);
  Attempt outcome = co_await std::move(trying);
  std::uint32_t tries = 1;
  std::string last_failure;
  while (outcome.retryable) {
    auto wait = retries.next(outcome.retry_after);
    if (!wait && outcome.name_unresolved && rounds_left > 0) {
      --rounds_left;
      retries = net::http::BoundedRetries(net::http::retry_counts::package_listing);
      wait = retries.next(std::nullopt);
    }
    if (!wait) break;
    tell_retry(client, repository, outcome, *wait);
    auto sleeping = clock.sleep_for(*wait);
    co_await std::move(sleeping);
    if (!outcome.result) last_failure = outcome.result.error().message();
    auto again = attempt(client, repository, cached);
    outcome = co_await std::move(again);
    ++tries;
  }
  if (outcome.result && tries > 1) net::http::log_retry_success("kpm_core::repo", repository.url, tries, last_failure);
  if (outcome.result || !outcome.may_fall_back || !cached) co_return std::move(outcome.result);
  co_return Listing::from_raw(repository, *cached,
                              fmt::format("{}: {}; using the listing cached {}", repository.url,
                                          outcome.result.error().message(), cached->fetched_at));
}

}  // namespace kpm_core::repo
