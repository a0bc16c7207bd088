/*
 * Sends a GraphQL body as a JSON POST and reads the whole reply as text. An HTTP error status is
 * no failure here: a 500 with a readable body comes back as a Reply for the caller to judge.
 */
#include <utility>

#include "net/graphql_post.hpp"

namespace net::graphql {

std::optional<std::string> GraphQlError::extension_text(std::string_view key) const {
  // Absent extensions, a missing key and a non-string value all give none: a number 5 is not
  // turned into text.
  if (!extensions) return std::nullopt;
  const records::Value* v = extensions->find(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

boost::asio::awaitable<std::expected<Reply, Error>> post(http::Client client, std::string url, http::Headers headers,
                                                         std::string body, std::size_t limit) {
  http::Request request;
  request.method = http::Method::post;
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(body);
  auto sending = client.send(std::move(request));
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  http::Response response = std::move(*sent);
  // A body of more than limit bytes fails instead of being cut short.
  auto reading = response.text(limit);
  auto text = co_await std::move(reading);
  // The status goes with a body that failed, so the caller can say which reply it was.
  if (!text) co_return std::unexpected(std::move(text.error()).with_status(response.status()));
  co_return Reply{response.status(), response.head(), std::move(*text)};
}

}  // namespace net::graphql
