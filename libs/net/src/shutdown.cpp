/*
 * Keeps, for each execution context, weak references to the objects to stop when it shuts down.
 * The registry is an Asio service: the first registration creates it, and Asio calls its shutdown
 * when the context goes.
 */
#include "shutdown.hpp"

#include <mutex>
#include <vector>

#include <boost/asio/execution_context.hpp>

namespace asio = boost::asio;

namespace net::detail {

namespace {

class Registry : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;
  explicit Registry(asio::execution_context& ctx) : asio::execution_context::service(ctx) {}

  void add(const std::shared_ptr<Stoppable>& s) {
    std::lock_guard lock(m_);
    // Pruning at each add keeps dead objects from piling up in a long-lived context.
    std::erase_if(objects_, [](const std::weak_ptr<Stoppable>& o) { return o.expired(); });
    objects_.push_back(s);
  }

 private:
  void shutdown() override {
    // Strong references hold every object until all are stopped, even if one's stop drops the last
    // other owner of the next.
    std::vector<std::shared_ptr<Stoppable>> live;
    {
      std::lock_guard lock(m_);
      for (auto& weak : objects_)
        if (auto s = weak.lock()) live.push_back(std::move(s));
      objects_.clear();
    }
    // All are marked first: a task that one of them destroys may hold another.
    for (auto& s : live) s->stopped = true;
    for (auto& s : live) s->stop();
  }

  std::mutex m_;
  std::vector<std::weak_ptr<Stoppable>> objects_;
};

asio::execution_context::id Registry::id;

}  // namespace

void stop_at_shutdown(const asio::any_io_executor& ex, const std::shared_ptr<Stoppable>& s) {
  asio::use_service<Registry>(asio::query(ex, asio::execution::context)).add(s);
}

}  // namespace net::detail
