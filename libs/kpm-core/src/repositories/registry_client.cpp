/*
 * Sends GraphQL requests to a registry and turns refusals into errors. `RegistryClient::send` asks
 * the auth source for a credential, posts through `post_graphql`, and on an unauthenticated reply
 * asks for a renewed credential and posts once more. What it returns may still hold GraphQL errors
 * or an unreadable body; the functions at the end help callers turn those into errors.
 */
#include "kpm-core/registry_client.hpp"

#include <utility>

#include "kpm-core/download.hpp"
#include "net/graphql_post.hpp"

namespace kpm_core::registry {

namespace {

using errors::Error;

// Bytes 0-8, 10-31 and 127 cannot stand in a header value.
bool sendable_header_value(std::string_view value) {
  for (const char ch : value) {
    // Where `char` is signed, bytes from 128 up are negative and would fail the test below as if
    // they were control characters.
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 32 && c != '\t') || c == 127) return false;
  }
  return true;
}

}  // namespace

boost::asio::awaitable<BearerResult> StaticAuth::bearer() { co_return value_; }

// None means there is nothing to renew, so `send` does not post again.
boost::asio::awaitable<BearerResult> StaticAuth::renew() { co_return std::nullopt; }

std::expected<RegistryClient, Error> RegistryClient::create(boost::asio::any_io_executor executor,
                                                            std::string_view base, std::shared_ptr<AuthSource> auth) {
  auto client = download::http_client(std::move(executor));
  if (!client) return std::unexpected(std::move(client.error()));
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // Keeps `auth_` non-null, which `send` relies on when it dereferences it.
  if (!auth) auth = std::make_shared<StaticAuth>();
  return RegistryClient(std::string(base), std::move(*client), std::move(auth));
}

// The arguments are taken by value because the coroutine can outlive the caller's expressions
// while it is suspended.
boost::asio::awaitable<std::expected<GraphQlReply, Error>> post_graphql(net::http::Client client, std::string url,
                                                                        std::string body,
                                                                        std::optional<std::string> authorization) {
  net::http::Headers headers;
  if (authorization) {
    // Checked before anything is sent; the error names the problem but not the value, which is a
    // credential.
    if (!sendable_header_value(*authorization)) {
      co_return std::unexpected(
          Error(Error::Network{std::move(url), "the Authorization value holds a control character"}));
    }
    headers.push_back({"Authorization", std::move(*authorization), true});
  }
  auto posting = net::graphql::post(client, url, std::move(headers), std::move(body));
  auto reply = co_await std::move(posting);
  if (!reply) co_return std::unexpected(Error(Error::Network{std::move(url), reply.error().message()}));
  GraphQlReply out;
  out.status = static_cast<std::uint16_t>(reply->status);
  out.body = download::body_text(reply->head, reply->body);
  // A registry can refuse a credential by status or by an error code in the body, and both count.
  out.unauthenticated = out.status == 401 || is_unauthenticated(out.body);
  co_return out;
}

// Posts at most twice. An error from the auth source or the network ends the call at once.
boost::asio::awaitable<std::expected<GraphQlReply, Error>> RegistryClient::send(std::string body) const {
  const std::string url = graphql_url();
  auto asking = auth_->bearer();
  auto bearer = co_await std::move(asking);
  if (!bearer) co_return std::unexpected(std::move(bearer.error()));
  std::optional<std::string> authorization = std::move(*bearer);

  // `body` and `authorization` are copied here: the second post needs the body, and the last check
  // needs to know whether a credential was sent.
  auto posting = post_graphql(client_, url, body, authorization);
  auto reply = co_await std::move(posting);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  if (reply->unauthenticated) {
    auto renewing = auth_->renew();
    auto renewed = co_await std::move(renewing);
    if (!renewed) co_return std::unexpected(std::move(renewed.error()));
    if (*renewed) {
      authorization = std::move(*renewed);
      auto again = post_graphql(client_, url, std::move(body), authorization);
      // Replaces the first reply, so the checks below judge the outcome of the retry.
      reply = co_await std::move(again);
      if (!reply) co_return std::unexpected(std::move(reply.error()));
    }
  }
  // Asked before the unauthenticated case, so a reply that fits both is reported as an
  // unregistered account, not as a rejected credential.
  if (is_account_not_registered(reply->status, reply->body)) {
    co_return std::unexpected(Error(Error::Unauthorized{std::string(Error::account_not_registered)}));
  }
  if (reply->unauthenticated) {
    // Tells a credential that was sent and refused from none having been sent at all.
    co_return std::unexpected(
        Error(Error::Unauthorized{std::string(authorization ? Error::credential_rejected : Error::not_signed_in)}));
  }
  co_return std::move(*reply);
}

bool well_formed_reply(std::string_view body) { return records::parse(body).has_value(); }

Error unreadable_reply(std::string_view url, std::uint16_t status, std::string_view body) {
  return Error(Error::Http{status, std::string(url), download::body_excerpt(body)});
}

// Reasons that do not decode become an empty list, so the code and message still reach the caller.
Error registry_error(const GraphQlError& first) {
  const records::Object* extensions = first.extensions ? &*first.extensions : nullptr;
  const records::Value* reasons = extensions != nullptr ? extensions->find("reasons") : nullptr;
  return Error(Error::Registry{graphql_error_code(extensions), first.message,
                               decode_error_detail(reasons).value_or(std::vector<RemoteReason>{})});
}

// All or nothing: one element that does not decode drops the whole list. An empty array gives an
// empty list, not none.
std::optional<std::vector<RemoteReason>> decode_error_detail(const records::Value* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<RemoteReason> out;
  out.reserve(value->as_array().size());
  for (const auto& element : value->as_array()) {
    auto reason = records::from_value<RemoteReason>(element);
    if (!reason) return std::nullopt;
    out.push_back(std::move(*reason));
  }
  return out;
}

// An absent URL and one with an empty host both give none.
std::optional<std::string> url_host(const std::optional<net::url::Url>& url) {
  if (!url || url->host.empty()) return std::nullopt;
  return net::url::serialized_host(*url);
}

}  // namespace kpm_core::registry
