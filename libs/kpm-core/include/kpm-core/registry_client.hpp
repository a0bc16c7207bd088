#pragma once

// The registry client of one command: the registry's base URL, an HTTP
// client with kpm's user agent that follows no redirect (a followed 3xx would
// carry the credential wherever it points), and where the Authorization value
// comes from; and the one road every registry operation takes.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "kpm-core/auth.hpp"
#include "kpm-core/errors.hpp"
#include "kpm-core/registry_records.hpp"
#include "net/http.hpp"
#include "net/url.hpp"

namespace kpm_core::registry {

// One reply of the registry's GraphQL endpoint, its body decoded as text.
struct GraphQlReply {
  std::uint16_t status = 0;
  std::string body;
  bool unauthenticated = false;  // a 401, or an error coded "unauthenticated"
};

// One POST of a request body to `url` (Content-Type application/json), with
// the Authorization value when one is given. Transport failures, and an
// Authorization value that cannot be sent, are `Network` errors about the URL.
boost::asio::awaitable<std::expected<GraphQlReply, errors::Error>> post_graphql(
    net::http::Client client, std::string url, std::string body, std::optional<std::string> authorization);

// The data, or the `Http` error "no data in the GraphQL response".
template <class Data>
std::expected<Data, errors::Error> require_data(std::optional<Data> data, std::string_view url, std::uint16_t status) {
  if (!data) {
    return std::unexpected(
        errors::Error(errors::Error::Http{status, std::string(url), "no data in the GraphQL response"}));
  }
  return std::move(*data);
}

// The host as the URL standard serializes it, without port or user info.
std::optional<std::string> url_host(const std::optional<net::url::Url>& url);

// Reads a reply as an operation's envelope: unreadable is the `Http` error
// with the body excerpt, the first error the `Registry` error, no data the
// `Http` error "no data in the GraphQL response".
template <class Data>
std::expected<Data, errors::Error> read_reply(const GraphQlReply& reply, std::string_view url);

class RegistryClient {
 public:
  // The base loses every trailing "/"; no source acts as one that has no value.
  // Fails only when no HTTP client can be built ("building the HTTP client").
  static std::expected<RegistryClient, errors::Error> create(boost::asio::any_io_executor executor,
                                                             std::string_view base, std::shared_ptr<AuthSource> auth);

  const std::string& base() const { return base_; }
  // "<base>/graphql"
  std::string graphql_url() const { return base_ + "/graphql"; }
  const net::http::Client& client() const { return client_; }
  const std::shared_ptr<AuthSource>& auth() const { return auth_; }

  // Runs one operation: the credential from the source, one renewal after a
  // refusal, the account check before the credential check, then the reply.
  // The operation is read when the call first runs: keep it alive until then
  // (a named object, not a temporary).
  template <class Operation>
  boost::asio::awaitable<std::expected<typename Operation::Data, errors::Error>> execute(Operation operation) const {
    auto sending = send(request_body(operation));
    auto reply = co_await std::move(sending);
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return read_reply<typename Operation::Data>(*reply, graphql_url());
  }

  // Steps up to the credential checks: a reply that is not refused.
  boost::asio::awaitable<std::expected<GraphQlReply, errors::Error>> send(std::string body) const;

 private:
  RegistryClient(std::string base, net::http::Client client, std::shared_ptr<AuthSource> auth)
      : base_(std::move(base)), client_(std::move(client)), auth_(std::move(auth)) {}
  std::string base_;
  net::http::Client client_;  // copies share one connection pool
  std::shared_ptr<AuthSource> auth_;
};

// Whether the body is one JSON value nesting at most 127 levels, with only
// white space after it.
bool well_formed_reply(std::string_view body);
errors::Error unreadable_reply(std::string_view url, std::uint16_t status, std::string_view body);
errors::Error registry_error(const GraphQlError& first);

template <class Data>
std::expected<Data, errors::Error> read_reply(const GraphQlReply& reply, std::string_view url) {
  if (!well_formed_reply(reply.body)) return std::unexpected(unreadable_reply(url, reply.status, reply.body));
  auto envelope = records::from_text<GraphQlResponse<Data>>(reply.body);
  if (!envelope) return std::unexpected(unreadable_reply(url, reply.status, reply.body));
  if (!envelope->errors.empty()) return std::unexpected(registry_error(envelope->errors.front()));
  return require_data(std::move(envelope->data), url, reply.status);
}

}  // namespace kpm_core::registry
