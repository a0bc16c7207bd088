#pragma once
// The road's chat service on one loopback address: the chat operations the
// window sends (the user, a friend who is online, one conversation that keeps
// what is sent to it, invite codes) answered by a FakeService, and the
// realtime link (acknowledged, answered pings) by a scripted WsServer, which
// passes every plain request on to the fake.

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test-support/fake_service.hpp"
#include "test-support/ws_server.hpp"

namespace road {

class RoadChat {
 public:
  // `user_id` and `username` name the signed-in player.
  RoadChat(std::string user_id, std::string username);

  // The chat API base the launcher is given (TOLMEK__CHAT__API_URL).
  std::string base_url() const;

 private:
  nlohmann::ordered_json message(const std::string& author_id, const std::string& body);
  nlohmann::ordered_json conversation();

  std::string user_id_, username_;
  // Before the servers, so the servers' threads end before what they read goes.
  std::mutex m_;
  std::vector<nlohmann::ordered_json> messages_;  // oldest first
  test_support::FakeService graphql_;
  test_support::WsServer link_;
};

}  // namespace road
