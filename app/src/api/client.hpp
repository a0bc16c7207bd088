#pragma once
// The client of the service API: a base URL, an optional bearer token and an
// HTTP client with the launcher's user agent and time-outs. Built fresh for
// every request or job, never cached.
//
//   auto client = api::client_for(endpoints, rt, token);   // or ApiClient::create(ex, base, token)
//   auto me = co_await api::launcher_me(*client);  // see api/operations.hpp

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "api/error.hpp"
#include "boundary/graphql_records.hpp"
#include "core/endpoints.hpp"
#include "net/http.hpp"
#include "records/records.hpp"

namespace runtime {
class Runtime;
}

namespace orvane::api {

inline constexpr std::string_view user_agent = "orvane-launcher/0.6.37";
inline constexpr std::string_view build_failed = "failed to build http client";

class ApiClient {
 public:
  // Trailing '/' characters of the base URL are removed; the token is kept as given.
  static std::expected<ApiClient, std::string> create(boost::asio::any_io_executor executor, std::string_view base_url,
                                                      std::optional<std::string> token);

  const std::string& base_url() const noexcept { return base_url_; }
  const std::optional<std::string>& token() const noexcept { return token_; }

  // One GraphQL operation: POST {base}/graphql with {"variables","query","operationName"};
  // the reply's `data`, or the failure as an ApiError. `op` labels logs and error texts.
  template <class Data, class Variables>
  boost::asio::awaitable<std::expected<Data, ApiError>> graphql(std::string op, std::string query,
                                                                std::string operation_name, Variables variables) const {
    auto body = boundary::graphql_body(variables, query, operation_name);
    if (!body)
      co_return std::unexpected(ApiError::other(op + ": could not encode the request: " + body.error().message()));
    auto posting = post_graphql(op, std::move(*body));
    std::expected<std::string, ApiError> reply = co_await std::move(posting);
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return read_graphql_reply<Data>(op, *reply);
  }

  // The `data` of one GraphQL reply body, or the failure as an ApiError.
  template <class Data>
  static std::expected<Data, ApiError> read_graphql_reply(std::string_view op, std::string_view body) {
    auto envelope = records::from_text<boundary::GraphqlResponse<Data>>(body);
    if (!envelope) return std::unexpected(decode_error(op, envelope.error().message()));
    if (envelope->errors && !envelope->errors->empty()) {
      return std::unexpected(ApiError::from_graphql_errors(op, std::move(*envelope->errors)));
    }
    if (!envelope->data) return std::unexpected(ApiError::other(std::string(op) + ": the api returned no data"));
    return std::move(*envelope->data);
  }

  // GET {base}{path} with the bearer token and any further `headers`: the body
  // of a 2xx reply, or the failure mapped as for GraphQL calls under `label`
  // (e.g. "GET /v1/client/library").
  boost::asio::awaitable<std::expected<std::string, ApiError>> get_text(std::string label, std::string path,
                                                                        net::http::Headers headers = {}) const;

  // "{label}: could not decode the response: {error}"
  static ApiError decode_error(std::string_view label, std::string_view error);

 private:
  ApiClient(std::string base_url, std::optional<std::string> token, net::http::Client http)
      : base_url_(std::move(base_url)), token_(std::move(token)), http_(std::move(http)) {}

  // The body of a 2xx reply to the posted GraphQL body.
  boost::asio::awaitable<std::expected<std::string, ApiError>> post_graphql(std::string op, std::string body) const;
  // The request with the bearer header when a token is held.
  net::http::Request request(net::http::Method method, std::string url) const;

  std::string base_url_;
  std::optional<std::string> token_;
  net::http::Client http_;
};

// A client for the API base URL in force, on the runtime.
std::expected<ApiClient, std::string> client_for(const core::ApiEndpoints& endpoints, runtime::Runtime& rt,
                                                 std::optional<std::string> token);
// The same on a given executor.
std::expected<ApiClient, std::string> client_for(const core::ApiEndpoints& endpoints, std::optional<std::string> token,
                                                 boost::asio::any_io_executor executor);

}  // namespace orvane::api
