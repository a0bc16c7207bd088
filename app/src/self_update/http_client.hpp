#pragma once
// The HTTP client of the feed request and the download: one per run, named
// as the updater in its User-Agent.

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "net/http.hpp"

namespace orvane::self_update {

boost::asio::awaitable<std::expected<net::http::Client, std::string>> make_client();

}  // namespace orvane::self_update
