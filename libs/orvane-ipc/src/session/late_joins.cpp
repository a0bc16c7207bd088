#include "late_joins.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/clock.hpp"

namespace orvane_ipc::session {

namespace {

class LateJoins {
 public:
  static LateJoins& shared() {
    // Never destroyed: a thread may be handed over while the exit runs.
    static LateJoins* joins = [] {
      // The clock first: exit steps run in the reverse order of their
      // making, so these threads are joined before the clock ends.
      (void)runtime::SystemClock::instance();
      auto* j = new LateJoins();
      // Only in the process that made the threads, not in a forked child.
      std::atexit([] {
        if (::getpid() == LateJoins::shared().owner_) LateJoins::shared().join_all();
      });
      return j;
    }();
    return *joins;
  }

  void add(std::thread thread) {
    std::lock_guard lock(m_);
    threads_.push_back(std::move(thread));
  }

 private:
  LateJoins() = default;

  void join_all() {
    std::vector<std::thread> all;
    {
      std::lock_guard lock(m_);
      all.swap(threads_);
    }
    for (auto& t : all) {
      // The exit itself may run on one of them (its last owner called exit).
      if (t.get_id() == std::this_thread::get_id())
        t.detach();
      else if (t.joinable())
        t.join();
    }
  }

  const pid_t owner_ = ::getpid();
  std::mutex m_;
  std::vector<std::thread> threads_;
};

}  // namespace

void prepare_late_joins() { (void)LateJoins::shared(); }

void join_at_exit(std::thread thread) { LateJoins::shared().add(std::move(thread)); }

}  // namespace orvane_ipc::session
