#pragma once

// The package manager's HTTP client and what its downloads share: the name of
// a partly downloaded archive and the body excerpt error messages quote.

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "kpm-core/errors.hpp"
#include "net/http.hpp"

namespace kpm_core {
class Context;
}

namespace kpm_core::download {

// The text an operation fails with when no HTTP client can be built.
inline constexpr std::string_view client_build_failed = "building the HTTP client";

// A new client: user agent "kpm/1.0.2", every 3xx handed back to the caller
// (who follows it itself), only http and https, and the client's default
// connect and stall time-outs so a silent server cannot hang an operation.
std::expected<net::http::Client, errors::Error> http_client(boost::asio::any_io_executor executor);
// The same over other base options (tests shorten the time-outs); the user
// agent and the redirect rule are always kpm's.
std::expected<net::http::Client, errors::Error> http_client(boost::asio::any_io_executor executor,
                                                            net::http::ClientOptions options);

// The one client of a context (kpm_core::Context::http), made on first use.
struct SharedClient {
  std::mutex m;
  std::optional<net::http::Client> client;
};

// The context's shared client, made now with the executor when it is the
// first to ask; a context without one gets a client of its own.
std::expected<net::http::Client, errors::Error> http_client(const Context& context,
                                                            boost::asio::any_io_executor executor);

// "<folder>/.kpm-<name>_<version>.zip.part"
std::filesystem::path part_path(const std::filesystem::path& folder, std::string_view name, std::string_view version);

// A response body as text, decoded by the charset its Content-Type names
// (UTF-8 when none is named or the name is unknown); undecodable bytes become
// U+FFFD.
std::string body_text(const net::http::ResponseHead& head, std::string_view bytes);

// The body trimmed of white space, cut to 300 characters plus "..." when longer.
std::string body_excerpt(std::string_view body);

}  // namespace kpm_core::download
