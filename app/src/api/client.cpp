#include "api/client.hpp"

#include <chrono>

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "net/graphql_post.hpp"
#include "net/retry.hpp"
#include "net/retry_counts.hpp"
#include "net/status.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace orvane::api {

std::expected<ApiClient, std::string> ApiClient::create(boost::asio::any_io_executor executor,
                                                        std::string_view base_url, std::optional<std::string> token) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  net::http::ClientOptions options;
  options.user_agent = std::string(user_agent);
  options.connect_timeout = std::chrono::seconds(10);
  options.stall_timeout = std::chrono::seconds(30);
  options.total_timeout = std::nullopt;
  options.server_noun = "service";
  auto http = net::http::Client::create(std::move(executor), std::move(options));
  if (!http) return std::unexpected(std::string(build_failed));
  return ApiClient(std::string(base_url), std::move(token), std::move(*http));
}

ApiError ApiClient::decode_error(std::string_view label, std::string_view error) {
  return ApiError::other(fmt::format("{}: could not decode the response: {}", label, error));
}

net::http::Request ApiClient::request(net::http::Method method, std::string url) const {
  net::http::Request req;
  req.method = method;
  req.url = std::move(url);
  if (token_) req.headers.push_back({"Authorization", "Bearer " + *token_, true});
  return req;
}

namespace {

// The largest reply read: far beyond any answer of the service, and short of
// what a body without end would fill.
constexpr std::size_t reply_limit = 32uz << 20;

// Waits before a request that did not get through is sent again, the
// failure logged in words; false once the retries are used up.
boost::asio::awaitable<bool> wait_to_retry(net::http::BoundedRetries* retries, std::string label,
                                           const net::Error* error) {
  const auto wait = retries->next(std::nullopt);
  if (!wait) co_return false;
  const std::string notice = net::http::retry_notice(net::http::failure_words(*error, "service"), *wait);
  LOG_WARN(log_target, "service request failed; trying again",
           {{"op", label}, {"notice", notice}, {"error", error->message()}});
  auto sleeping = runtime::SystemClock::instance().sleep_for(*wait);
  co_await std::move(sleeping);
  co_return true;
}

}  // namespace

// Not repeated: the operations are the user's own actions (sign-in, sign-out,
// chat), each answered at once, in words for a service not reached.
boost::asio::awaitable<std::expected<std::string, ApiError>> ApiClient::post_graphql(std::string op,
                                                                                     std::string body) const {
  const std::string url = base_url_ + "/graphql";
  LOG_INFO(log_target, "POST /graphql", {{"url", url}, {"op", op}});
  net::http::Headers headers;
  if (token_) headers.push_back({"Authorization", "Bearer " + *token_, true});
  auto posting = net::graphql::post(http_, url, std::move(headers), std::move(body), reply_limit);
  auto reply = co_await std::move(posting);
  if (!reply) co_return std::unexpected(ApiError::from_transport(op, std::move(reply.error())));
  const int status = reply->status;
  LOG_INFO(log_target, "POST /graphql response", {{"url", url}, {"op", op}, {"status", status}});
  if (status < 200 || status > 299) co_return std::unexpected(ApiError::from_status(status, reply->body));
  co_return std::move(reply->body);
}

// A GET whose request failed in a way another try may meet (the service not
// reached at all among them) is sent again after the back-off, as the CDN's
// requests are.
boost::asio::awaitable<std::expected<std::string, ApiError>> ApiClient::get_text(std::string label, std::string path,
                                                                                 net::http::Headers headers) const {
  net::http::BoundedRetries retries(net::http::retry_counts::service_read);
  for (;;) {
    net::http::Request req = request(net::http::Method::get, base_url_ + path);
    for (const auto& h : headers) req.headers.push_back(h);
    net::http::Client http = http_;  // a handle; copies share the pool
    auto sending = http.send(std::move(req));
    auto sent = co_await std::move(sending);
    if (!sent && net::http::retryable_error(sent.error())) {
      auto waiting = wait_to_retry(&retries, label, &sent.error());
      if (co_await std::move(waiting)) continue;
    }
    if (!sent) co_return std::unexpected(ApiError::from_transport(label, std::move(sent.error())));
    net::http::Response response = std::move(*sent);
    const int status = response.status();
    auto reading = response.text(reply_limit);
    auto text = co_await std::move(reading);
    if (status < 200 || status > 299) co_return std::unexpected(ApiError::from_status(status, text ? *text : ""));
    if (!text) co_return std::unexpected(decode_error(label, text.error().message()));
    co_return std::move(*text);
  }
}

std::expected<ApiClient, std::string> client_for(const core::ApiEndpoints& endpoints, std::optional<std::string> token,
                                                 boost::asio::any_io_executor executor) {
  std::string base = endpoints.base_url();
  return ApiClient::create(std::move(executor), base, std::move(token));
}

std::expected<ApiClient, std::string> client_for(const core::ApiEndpoints& endpoints, runtime::Runtime& rt,
                                                 std::optional<std::string> token) {
  return client_for(endpoints, std::move(token), rt.executor());
}

}  // namespace orvane::api
