/*
 * Runs each body on a thread of its own and keeps the handles in two places: threads_ while it
 * runs, exited_ from its end until start or stop_all joins it. A thread moves its own handle
 * across, since it cannot join itself, and the joins happen outside m_ so that they hold nobody
 * up.
 */
#include "dedicated_threads.hpp"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace runtime::detail {

DedicatedThreads::~DedicatedThreads() { stop_all(); }

void DedicatedThreads::reap_locked(std::vector<std::jthread>& out) {
  for (auto& t : exited_) out.push_back(std::move(t));
  exited_.clear();
}

std::expected<void, std::string> DedicatedThreads::start(std::string name,
                                                         std::move_only_function<void(std::stop_token)> body) {
  std::vector<std::jthread> done;
  std::expected<void, std::string> out;
  {
    std::lock_guard lock(m_);
    if (stopping_) return std::unexpected(std::string("the runtime is stopping"));
    reap_locked(done);
    // In a list, the iterator the thread keeps stays valid while other entries come and go.
    auto it = threads_.emplace(threads_.end());
    try {
      // The thread takes this lock before it hands its own handle over, so
      // the handle is in place by then.
      *it = std::jthread([this, it, name = std::move(name), body = std::move(body)](std::stop_token stop) mutable {
        ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
        body(std::move(stop));
        body = nullptr;  // what it holds goes before the thread counts as ended
        std::lock_guard ended(m_);
        // The move leaves an empty jthread behind, so the erase below joins nothing.
        exited_.push_back(std::move(*it));
        threads_.erase(it);
        ended_.notify_all();
      });
    } catch (const std::system_error& e) {
      threads_.erase(it);
      out = std::unexpected(std::string(e.what()));
    }
  }
  done.clear();  // joins
  return out;
}

void DedicatedThreads::stop_all() {
  std::vector<std::jthread> done;
  {
    std::unique_lock lock(m_);
    stopping_ = true;
    for (auto& t : threads_) t.request_stop();
    // The wait gives m_ up, so ending threads can hand their handles over. A repeated call finds
    // no threads and returns at once.
    ended_.wait(lock, [this] { return threads_.empty(); });
    reap_locked(done);
  }
  done.clear();  // joins
}

std::size_t DedicatedThreads::running() const {
  std::lock_guard lock(m_);
  return threads_.size();
}

}  // namespace runtime::detail
