#include "orvane-ipc/session/threads.hpp"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "late_joins.hpp"
#include "logging/logging.hpp"
#include "orvane-ipc/session/frames.hpp"

namespace orvane_ipc::session {

namespace {

void run_named(const std::string& name, std::move_only_function<void()>& body) {
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
  LOG_DEBUG(log_target, "ipc thread started", {{"thread", name}});
  body();
}

}  // namespace

struct ChannelThreads::State {
  std::mutex m;
  std::condition_variable ended;
  std::list<std::thread> threads;
  std::vector<std::thread> exited;  // ended, not yet joined
  bool stopping = false;

  void reap_locked(std::vector<std::thread>& out) {
    for (auto& t : exited) out.push_back(std::move(t));
    exited.clear();
  }
};

ChannelThreads::ChannelThreads() : state_(std::make_shared<State>()) { prepare_late_joins(); }

ChannelThreads::~ChannelThreads() {
  join_all();
  // Only the caller can be left: its last steps run after this returns, so
  // the process's exit joins it.
  std::lock_guard lock(state_->m);
  const auto self = std::this_thread::get_id();
  for (auto& t : state_->threads)
    if (t.get_id() == self) join_at_exit(std::move(t));
}

std::expected<void, std::string> ChannelThreads::start(std::string name, std::move_only_function<void()> body) {
  std::vector<std::thread> done;
  std::expected<void, std::string> out;
  {
    std::lock_guard lock(state_->m);
    if (state_->stopping) return std::unexpected(std::string("the channels are stopping"));
    state_->reap_locked(done);
    auto it = state_->threads.emplace(state_->threads.end());
    try {
      // The thread waits for this lock before it can hand its handle over.
      *it = std::thread([state = state_, it, name = std::move(name), body = std::move(body)]() mutable {
        run_named(name, body);
        body = nullptr;  // what it holds goes before the thread counts as ended
        // A thread cannot join itself: its handle goes to whoever joins next.
        std::lock_guard lock(state->m);
        // Not when the registry went on this thread: the exit joins it then.
        if (it->joinable()) state->exited.push_back(std::move(*it));
        state->threads.erase(it);
        state->ended.notify_all();
      });
    } catch (const std::system_error& e) {
      state_->threads.erase(it);
      out = std::unexpected(std::string(e.what()));
    }
  }
  for (auto& t : done) t.join();
  return out;
}

void ChannelThreads::join_all() {
  std::vector<std::thread> done;
  {
    std::unique_lock lock(state_->m);
    state_->stopping = true;
    // Called from one of them (the last holder of the registry), that one
    // is left to end on its own.
    const auto self = std::this_thread::get_id();
    state_->ended.wait(lock, [&] {
      return std::all_of(state_->threads.begin(), state_->threads.end(),
                         [&](const std::thread& t) { return t.get_id() == self; });
    });
    state_->reap_locked(done);
  }
  for (auto& t : done) t.join();
}

std::size_t ChannelThreads::running() const {
  std::lock_guard lock(state_->m);
  return state_->threads.size();
}

}  // namespace orvane_ipc::session
