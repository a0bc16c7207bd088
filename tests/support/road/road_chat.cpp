/*
 * Answers the launcher's chat, friends, calls and invite operations with one fixed friend and one
 * conversation that grows as messages are sent. Clients connect to link_, which handles the
 * realtime protocol and hands plain HTTP requests to graphql_, where the constructor registers a
 * handler or fixed reply per operation. Handlers read the request through variables_of and text_of
 * and wrap their result with data(). The message list is the one state that changes; m_ guards it,
 * and message() and conversation() rely on their caller holding that lock.
 */
#include "road_chat.hpp"

#include <chrono>
#include <cstdint>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace road {

namespace {

using json = nlohmann::ordered_json;
using test_support::HttpRequest;
using test_support::HttpResponse;

const std::string friend_id = "u-bo";
const std::string conversation_id = "c-bo";

json friend_user() { return {{"user_id", friend_id}, {"username", "bo"}, {"display_name", "Bo"}}; }

// Bo's presence: the list of friends and the one-friend query answer the same.
json friend_presence() { return {{"state", "ONLINE"}}; }

// An empty page also says that no page follows, so a client that pages through results stops here.
// Handlers with something to list push into its items.
json empty_page() {
  return {{"items", json::array()}, {"page_info", {{"end_cursor", nullptr}, {"has_next_page", false}}}};
}

HttpResponse data(const json& value) { return HttpResponse::json(json{{"data", value}}.dump()); }

json variables_of(const HttpRequest& req) {
  // Parsing with exceptions turned off gives a discarded value for bad JSON, which is not an
  // object. Bad bodies and missing variables therefore both end as an empty object, and handlers
  // need no error path.
  const json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("variables") || !body["variables"].is_object()) return json::object();
  return body["variables"];
}

// Missing, null and non-string values all come back as an empty string, so a comparison with a
// known id simply fails.
std::string text_of(const json& variables, const char* key) {
  auto v = variables.find(key);
  return v != variables.end() && v->is_string() ? v->get<std::string>() : std::string();
}

std::string now_text() {
  // Flooring to whole seconds keeps "%S" from printing a fraction, giving text such as
  // "2026-12-01T09:00:00Z".
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}",
                     std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

}  // namespace

// link_ needs the port graphql_ listens on. Members are initialised in declaration order, so
// graphql_ must stay declared before link_.
RoadChat::RoadChat(std::string user_id, std::string username)
    : user_id_(std::move(user_id)),
      username_(std::move(username)),
      link_({.subprotocols = {"graphql-transport-ws"},
             .scripted = true,
             .http_port = static_cast<std::uint16_t>(graphql_.server().port())}) {
  // In graphql-transport-ws a client may subscribe only after its connection_init has been
  // acknowledged.
  link_.reply(R"("type":"connection_init")", R"({"type":"connection_ack"})");
  link_.reply(R"("type":"ping")", R"({"type":"pong"})");
  {
    // The servers already run.
    std::lock_guard lock(m_);
    // These two messages get seq "1" and "2". They also keep messages_ from ever being empty,
    // which the calls to back() in conversation() and ChatMarkRead depend on.
    messages_.push_back(message(friend_id, "Hi! I'm on the road's chat service."));
    messages_.push_back(message(friend_id, "Up for a round of Tolmek?"));
  }

  // The handler below captures this by value, since the local is gone once the constructor
  // returns.
  const json viewer = {{"id", user_id_}, {"username", username_}, {"display_name", username_}};
  graphql_.on_graphql("ChatViewer",
                      [viewer](const HttpRequest&) { return data({{"identity", {{"account", viewer}}}}); });
  graphql_.on_graphql("ChatConversations", [this](const HttpRequest&) {
    // Locked here because conversation() does not lock for itself; a std::mutex must not be locked
    // twice by one thread.
    std::lock_guard lock(m_);
    json page = empty_page();
    page["items"].push_back(conversation());
    return data({{"chat", {{"conversations", page}, {"unreadTotal", 0}}}});
  });
  graphql_.on_graphql("ChatConversation", [this](const HttpRequest& req) {
    std::lock_guard lock(m_);
    // Any other id, or none, gets a null conversation rather than an error.
    const bool known = text_of(variables_of(req), "id") == conversation_id;
    return data({{"chat", {{"conversation", known ? conversation() : json(nullptr)}}}});
  });
  graphql_.on_graphql("ChatStartDirect", [](const HttpRequest&) {
    return data({{"chat", {{"startDirect", {{"id", conversation_id}}}}}});
  });
  graphql_.reply_graphql("ChatUnreadTotal", R"({"data":{"chat":{"unreadTotal":0}}})");
  graphql_.on_graphql("ChatMessages", [this](const HttpRequest& req) {
    const json vars = variables_of(req);
    json page = empty_page();
    // One page holds them all: only the first read (no cursor) lists them, newest first.
    const auto unset = [&](const char* key) { return !vars.contains(key) || vars[key].is_null(); };
    // With either cursor set the page stays empty, which tells the client it already has
    // everything.
    if (unset("before_seq") && unset("after_seq")) {
      std::lock_guard lock(m_);
      for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) page["items"].push_back(*it);
    }
    return data({{"chat", {{"messages", page}}}});
  });
  graphql_.on_graphql("ChatSendMessage", [this](const HttpRequest& req) {
    std::lock_guard lock(m_);
    // The sender is recorded as the signed-in player. After the two opening messages, the first
    // one sent becomes "m3" with seq "3".
    messages_.push_back(message(user_id_, text_of(variables_of(req), "body")));
    return data({{"chat", {{"sendMessage", messages_.back()}}}});
  });
  graphql_.on_graphql("ChatMarkRead", [this](const HttpRequest&) {
    std::lock_guard lock(m_);
    // Whatever the request names, the conversation is reported read up to its newest message.
    return data({{"chat", {{"markRead", {{"last_read_seq", messages_.back()["seq"]}, {"unread_count", 0}}}}}});
  });
  graphql_.reply_graphql("ChatSetTyping", R"({"data":{"chat":{"setTyping":true}}})");
  graphql_.reply_graphql("ChatEmotes", R"({"data":{"chat":{"emotes":{"personal":[]}}}})");
  graphql_.on_graphql("SocialFriendsPresence", [](const HttpRequest&) {
    return data(
        {{"social", {{"friendsPresence", json::array({{{"user", friend_user()}, {"presence", friend_presence()}}})}}}});
  });
  // The presence fields alone, and null for anybody who is not a friend.
  graphql_.on_graphql("SocialFriendPresence", [](const HttpRequest& req) {
    const bool known = text_of(variables_of(req), "user_id") == friend_id;
    return data({{"social", {{"friendPresence", known ? friend_presence() : json(nullptr)}}}});
  });
  graphql_.on_graphql("SocialFriendRequests",
                      [](const HttpRequest&) { return data({{"social", {{"requests", empty_page()}}}}); });
  graphql_.on_graphql("SocialSendFriendRequest", [](const HttpRequest& req) {
    // The id is built from the name asked for, so "ann" gives "fr-ann"; nothing is stored, and
    // SocialFriendRequests stays empty.
    return data({{"social", {{"sendFriendRequest", {{"id", "fr-" + text_of(variables_of(req), "username")}}}}}});
  });
  graphql_.reply_graphql("CallsRinging", R"({"data":{"calls":{"mine":[]}}})");
  graphql_.on_graphql("InvitesMine", [](const HttpRequest&) {
    // One code is still unused and the other was redeemed by the friend, so both states can be
    // shown.
    const json codes = json::array({{{"code", "ROAD-7Q4K-2M9X"},
                                     {"created_at", "2026-12-01T09:00:00Z"},
                                     {"redeemed_at", nullptr},
                                     {"revoked_at", nullptr},
                                     {"redeemed_by", nullptr}},
                                    {{"code", "ROAD-3H8P-6W2C"},
                                     {"created_at", "2026-12-01T09:00:00Z"},
                                     {"redeemed_at", "2026-12-05T18:30:00Z"},
                                     {"revoked_at", nullptr},
                                     {"redeemed_by", {{"username", "bo"}}}}});
    return data(
        {{"invites", {{"mine", {{"generation", 1}, {"invited_by", {{"username", "tolmek"}}}, {"codes", codes}}}}}});
  });
  graphql_.on_graphql("InvitesRedeem", [this](const HttpRequest&) {
    return data({{"invites", {{"redeem", {{"id", user_id_}, {"has_access", true}, {"invite_generation", 1}}}}}});
  });
  graphql_.on_graphql("InvitesRevoke", [](const HttpRequest& req) {
    // Echoes the code with the current time but keeps no record: a later InvitesMine still lists
    // it as not revoked.
    return data(
        {{"invites", {{"revoke", {{"code", text_of(variables_of(req), "code")}, {"revoked_at", now_text()}}}}}});
  });
}

// The address is the link's, not the fake's, so one base serves both WebSocket and plain requests.
std::string RoadChat::base_url() const { return "http://127.0.0.1:" + std::to_string(link_.port()); }

// Numbers the message from the current list size, so the caller must hold m_ from this call until
// the result is pushed; otherwise two messages could share an id. It does not add the message
// itself.
json RoadChat::message(const std::string& author_id, const std::string& body) {
  const bool mine = author_id == user_id_;
  const json author =
      mine ? json{{"user_id", user_id_}, {"username", username_}, {"display_name", username_}} : friend_user();
  return {{"id", fmt::format("m{}", messages_.size() + 1)},
          {"conversation_id", conversation_id},
          {"seq", std::to_string(messages_.size() + 1)},
          {"author_user_id", author_id},
          {"author", author},
          {"body", body},
          {"created_at", now_text()}};
}

json RoadChat::conversation() {
  // Needs m_ held and at least one message. The newest one supplies the preview, the time and
  // last_read_seq, which agrees with the unread count of 0.
  const json& last = messages_.back();
  return {{"id", conversation_id},
          {"kind", "DIRECT"},
          {"other_user", friend_user()},
          {"last_read_seq", last["seq"]},
          {"unread_count", 0},
          {"last_message", {{"author_user_id", last["author_user_id"]}, {"body", last["body"]}}},
          {"last_message_at", last["created_at"]},
          {"viewer_can_send", true}};
}

}  // namespace road
