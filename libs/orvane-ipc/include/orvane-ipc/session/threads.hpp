#pragma once
// The detached threads of a channel ("orvane-ipc-<id>" reads, "orvane-ipc-w<id>"
// writes). Linux keeps 15 bytes of a thread's name: the thread gets the cut
// name and the log the full one.

#include <expected>
#include <functional>
#include <string>

namespace orvane_ipc::session {

// Starts `body` on a detached thread; the error is the system's text.
std::expected<void, std::string> start_named_thread(std::string name, std::move_only_function<void()> body);

}  // namespace orvane_ipc::session
