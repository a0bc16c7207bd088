// The road's chat service answers the operations as the chat service does:
// a friend's presence read alone is the presence the list of friends shows.
#include "road_chat.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

json ask(const road::RoadChat& chat, const std::string& op, const json& variables) {
  const std::string base = chat.base_url();
  httplib::Client client(base);
  client.set_read_timeout(std::chrono::seconds(30));
  const json body = {{"operationName", op}, {"query", "query " + op + " { x }"}, {"variables", variables}};
  auto res = client.Post("/graphql", body.dump(), "application/json");
  if (!res || res->status != 200) return json();
  return json::parse(res->body, nullptr, false);
}

TEST(RoadChat, AFriendsPresenceReadAloneIsThePresenceTheListShows) {
  road::RoadChat chat("u-ada", "ada");
  const json list = ask(chat, "SocialFriendsPresence", nullptr);
  ASSERT_TRUE(list.is_object()) << "no answer to SocialFriendsPresence";
  const json& friends = list["data"]["social"]["friendsPresence"];
  ASSERT_EQ(friends.size(), 1U);
  const std::string id = friends[0]["user"]["user_id"].get<std::string>();

  const json one = ask(chat, "SocialFriendPresence", {{"user_id", id}});
  ASSERT_TRUE(one.is_object()) << "no answer to SocialFriendPresence";
  EXPECT_EQ(one["data"]["social"]["friendPresence"], friends[0]["presence"]);
  // Somebody who is no friend has no presence to read.
  EXPECT_TRUE(
      ask(chat, "SocialFriendPresence", {{"user_id", "u-nobody"}})["data"]["social"]["friendPresence"].is_null());
}

}  // namespace
