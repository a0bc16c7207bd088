#pragma once
// The one HTTP client of chat_request, shared by every request so that the
// chat screens reuse open connections to the service.

#include <optional>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "net/http.hpp"

namespace orvane::chat {

inline constexpr std::string_view user_agent = "orvane-launcher/0.6.37";

// The client of the runtime that `executor` belongs to (one runtime, so one
// client, per process), built on first use: connect 10 s, the whole request
// 30 s. Requests that race for the first build wait for that one. None when
// it cannot be built; a later call tries again.
std::optional<net::http::Client> http_client(const boost::asio::any_io_executor& executor);

}  // namespace orvane::chat
