/*
 * Creates the HTTP clients used for downloads and prepares strings around them: partial file names
 * and short body excerpts. The overloads of http_client() funnel into the one taking options,
 * which applies the fixed settings. The Context overload adds a shared client, created on first
 * use under a mutex.
 */
#include <utility>

#include "kpm-core/context.hpp"
#include "kpm-core/download.hpp"
#include "kpm-core/registry.hpp"
#include "text.hpp"

namespace kpm_core::download {

namespace {
constexpr std::size_t excerpt_limit = 300;
}  // namespace

std::expected<net::http::Client, errors::Error> http_client(boost::asio::any_io_executor executor) {
  return http_client(std::move(executor), net::http::ClientOptions{});
}

std::expected<net::http::Client, errors::Error> http_client(boost::asio::any_io_executor executor,
                                                            net::http::ClientOptions options) {
  // Set after the caller's options arrive, so these two values win over whatever was passed in.
  options.user_agent = registry::user_agent();
  options.redirects = net::http::Redirects::manual;
  auto client = net::http::Client::create(std::move(executor), std::move(options));
  if (!client) return std::unexpected(errors::Error::message(std::string(client_build_failed)));
  return std::move(*client);
}

std::expected<net::http::Client, errors::Error> http_client(const Context& context,
                                                            boost::asio::any_io_executor executor) {
  if (!context.http) return http_client(std::move(executor));
  // Held through creation, so concurrent first calls make one client between them. A failed
  // attempt stores nothing, and the next call tries again.
  const std::lock_guard lock(context.http->m);
  if (!context.http->client) {
    auto made = http_client(std::move(executor));
    if (!made) return std::unexpected(std::move(made.error()));
    context.http->client = std::move(*made);
  }
  return *context.http->client;
}

// For name "a.b" and version "1.0" the file is ".kpm-a.b_1.0.zip.part" inside folder.
std::filesystem::path part_path(const std::filesystem::path& folder, std::string_view name, std::string_view version) {
  std::string file = ".kpm-";
  file += name;
  file += '_';
  file += version;
  file += ".zip.part";
  return folder / file;
}

std::string body_excerpt(std::string_view body) {
  const std::string_view trimmed = text::trim(body);
  std::size_t count = 0;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if ((static_cast<unsigned char>(trimmed[i]) & 0xC0) == 0x80) continue;  // continuation byte
    // Reached at the first byte of character 301, so the cut never splits a UTF-8 sequence. With
    // two-byte characters that is i = 600; a text of exactly 300 characters comes back whole,
    // without dots.
    if (count == excerpt_limit) return std::string(trimmed.substr(0, i)) + "...";
    ++count;
  }
  return std::string(trimmed);
}

}  // namespace kpm_core::download
