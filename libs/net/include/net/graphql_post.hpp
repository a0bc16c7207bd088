#pragma once
// One GraphQL POST over the HTTP client (apart from graphql.hpp, so that the
// records of every reply do not pull in the client's headers).

#include <cstddef>
#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "net/error.hpp"
#include "net/graphql.hpp"
#include "net/http.hpp"

namespace net::graphql {

// The largest reply read by default: far beyond any answer a GraphQL service
// gives here, and short of what a body without end would fill.
inline constexpr std::size_t default_reply_limit = 32uz << 20;

// A reply as it came: the status, the head and the whole body as text.
struct Reply {
  int status = 0;
  http::ResponseHead head;
  std::string body;
};

// POSTs the body with `Content-Type: application/json` and the given headers
// (an Authorization among them is marked sensitive by the caller), and reads
// the whole reply, up to `limit` bytes (more fails as http_protocol). Only
// transport failures are errors; every status is a reply.
boost::asio::awaitable<std::expected<Reply, Error>> post(http::Client client, std::string url, http::Headers headers,
                                                         std::string body, std::size_t limit = default_reply_limit);

}  // namespace net::graphql
