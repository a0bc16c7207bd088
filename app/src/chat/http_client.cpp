#include "chat/http_client.hpp"

#include <chrono>
#include <mutex>
#include <string>

#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>

#include "chat/hub.hpp"
#include "logging/logging.hpp"

namespace orvane::chat {

namespace {

// Held by the runtime's execution context and dropped at its shutdown, so the
// client's timers and sockets never outlive the context they run on.
class ClientService : public boost::asio::execution_context::service {
 public:
  static boost::asio::execution_context::id id;
  explicit ClientService(boost::asio::execution_context& ctx) : service(ctx) {}

  std::optional<net::http::Client> get(const boost::asio::any_io_executor& executor) {
    std::lock_guard lock(m_);
    if (client_ || shut_down_) return client_;
    net::http::ClientOptions options;
    options.user_agent = std::string(user_agent);
    options.connect_timeout = std::chrono::seconds(10);
    options.total_timeout = std::chrono::seconds(30);
    auto built = net::http::Client::create(executor, std::move(options));
    if (!built) {
      LOG_WARN(log_target, "could not build the chat http client", {{"error", built.error().message()}});
      return std::nullopt;
    }
    client_ = std::move(*built);
    return client_;
  }

 private:
  void shutdown() override {
    std::lock_guard lock(m_);
    shut_down_ = true;
    client_.reset();
  }

  std::mutex m_;
  std::optional<net::http::Client> client_;
  bool shut_down_ = false;
};

boost::asio::execution_context::id ClientService::id;

}  // namespace

std::optional<net::http::Client> http_client(const boost::asio::any_io_executor& executor) {
  auto& context = boost::asio::query(executor, boost::asio::execution::context);
  return boost::asio::use_service<ClientService>(context).get(executor);
}

}  // namespace orvane::chat
