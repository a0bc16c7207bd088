#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>

#include "kpm-core/download.hpp"
#include "kpm-core/registry.hpp"
#include "support/text.hpp"

namespace kpm_core::download {

namespace {

constexpr std::size_t excerpt_limit = 300;

// The package manager's client of one event loop. A service of the loop, so
// the client goes with the loop and never outlives the services its timers
// use (made before this one, so shut down after it).
class LoopClient : public boost::asio::execution_context::service {
 public:
  using key_type = LoopClient;
  static inline boost::asio::execution_context::id id;
  explicit LoopClient(boost::asio::execution_context& context) : service(context) {}

  std::mutex m;
  std::optional<net::http::Client> client;

 private:
  void shutdown() override {
    const std::lock_guard lock(m);
    client.reset();
  }
};

}  // namespace

std::expected<net::http::Client, errors::Error> http_client(boost::asio::any_io_executor executor) {
  boost::asio::execution_context& loop = boost::asio::query(executor, boost::asio::execution::context);
  if (boost::asio::has_service<LoopClient>(loop)) {
    auto& shared = boost::asio::use_service<LoopClient>(loop);
    const std::lock_guard lock(shared.m);
    if (shared.client) return *shared.client;
  }
  // Made before the service, so that the services its timers use are older
  // than the service and shut down after it.
  auto made = http_client(executor, net::http::ClientOptions{});
  if (!made) return made;
  auto& shared = boost::asio::use_service<LoopClient>(loop);
  const std::lock_guard lock(shared.m);
  if (!shared.client) shared.client = std::move(*made);
  return *shared.client;
}

std::expected<net::http::Client, errors::Error> http_client(boost::asio::any_io_executor executor,
                                                            net::http::ClientOptions options) {
  options.user_agent = registry::user_agent();
  options.redirects = net::http::Redirects::manual;
  options.server_noun = "repository";
  auto client = net::http::Client::create(std::move(executor), std::move(options));
  if (!client) return std::unexpected(errors::Error::message(std::string(client_build_failed)));
  return std::move(*client);
}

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
    if (count == excerpt_limit) return std::string(trimmed.substr(0, i)) + "...";
    ++count;
  }
  return std::string(trimmed);
}

}  // namespace kpm_core::download
