#pragma once
// Stand-in transports for local IPC clients: what each client was sent, by
// name, frames without their line feed. A closed client's writes fail.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/clients.hpp"

namespace ipc_test {

struct Wire : std::enable_shared_from_this<Wire> {
  std::mutex m;
  std::map<std::string, std::vector<std::string>> frames;
  std::map<std::string, bool> closed;

  std::unique_ptr<orvane_ipc::session::ByteSink> sink(const std::string& name) {
    class Sink final : public orvane_ipc::session::ByteSink {
     public:
      Sink(std::shared_ptr<Wire> w, std::string name) : w_(std::move(w)), name_(std::move(name)) {}
      std::expected<void, std::string> write_all(std::string_view bytes) override {
        std::lock_guard lock(w_->m);
        if (w_->closed[name_]) return std::unexpected(std::string("Broken pipe"));
        if (bytes.ends_with('\n')) bytes.remove_suffix(1);
        w_->frames[name_].emplace_back(bytes);
        return {};
      }

     private:
      std::shared_ptr<Wire> w_;
      std::string name_;
    };
    return std::make_unique<Sink>(shared_from_this(), name);
  }
  void close(const std::string& name) {
    std::lock_guard lock(m);
    closed[name] = true;
  }
  std::vector<std::string> of(const std::string& name) {
    std::lock_guard lock(m);
    return frames[name];
  }
};

// Waits until every client's writer has written what was queued to it.
inline void drain(const orvane::ipc::Sessions& sessions) {
  for (const auto& c : sessions.clients()) c->wait_idle(runtime::SystemClock::instance(), std::chrono::seconds(60));
}
inline void drain(const orvane::ipc::Client& client) {
  client->wait_idle(runtime::SystemClock::instance(), std::chrono::seconds(60));
}

}  // namespace ipc_test
