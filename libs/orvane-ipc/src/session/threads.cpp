#include "orvane-ipc/session/threads.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "logging/logging.hpp"
#include "orvane-ipc/session/frames.hpp"

namespace orvane_ipc::session {

std::expected<void, std::string> start_named_thread(std::string name, std::move_only_function<void()> body) {
  try {
    std::thread([name, body = std::move(body)]() mutable {
      ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
      LOG_DEBUG(log_target, "ipc thread started", {{"thread", name}});
      body();
    }).detach();
    return {};
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace orvane_ipc::session
