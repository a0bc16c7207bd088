/*
 * Builds the HTTP client on the executor of the awaiting coroutine, so its work runs where the
 * caller's does.
 */
#include "self_update/http_client.hpp"

#include <string_view>

#include <boost/asio/this_coro.hpp>

namespace orvane::self_update {

namespace {

constexpr std::string_view user_agent = "orvane-self-update/1.0";

}  // namespace

boost::asio::awaitable<std::expected<net::http::Client, std::string>> make_client() {
  auto executor = co_await boost::asio::this_coro::executor;
  net::http::ClientOptions options;
  options.user_agent = std::string(user_agent);
  auto client = net::http::Client::create(executor, options);
  // The client's error is reduced to its text, the error type callers receive.
  if (!client) co_return std::unexpected(client.error().message());
  co_return std::move(*client);
}

}  // namespace orvane::self_update
