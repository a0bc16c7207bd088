#pragma once
// The threads of the channels ("orvane-ipc-<id>" reads, "orvane-ipc-w<id>"
// writes, "orvane-ipc-accept" listens). Linux keeps 15 bytes of a thread's
// name: the thread gets the cut name and the log the full one.
//
// Readers and writers belong to the registry's ChannelThreads: whoever ends
// the run stops and joins them before the state they use goes.

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace orvane_ipc::session {

// Named threads that can all be joined at once.
class ChannelThreads {
 public:
  ChannelThreads();
  // As join_all. When it runs on one of its threads (the last holder of the
  // registry), that thread is joined when the process exits, before the
  // process clock and the logging it may still use go.
  ~ChannelThreads();
  ChannelThreads(const ChannelThreads&) = delete;
  ChannelThreads& operator=(const ChannelThreads&) = delete;

  // Starts `body` on a thread of its own; refused ("the channels are
  // stopping") once join_all has begun.
  std::expected<void, std::string> start(std::string name, std::move_only_function<void()> body);
  // Refuses new threads and waits for every running one to end but the
  // caller, when it is one of them.
  void join_all();
  std::size_t running() const;

 private:
  // Shared with the threads, which touch it after their body ends.
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvane_ipc::session
