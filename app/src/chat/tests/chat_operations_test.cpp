// The 27 chat documents against the one layout that fixes them: each is
// rebuilt here from its selection and compared byte for byte.
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "boundary/chat_records.hpp"
#include "chat/operations.hpp"

namespace {

using boundary::ChatOperation;

// A selected field: its name with any arguments, and its own selection.
struct Sel {
  std::string head;
  std::vector<Sel> fields;
};

Sel leaf(std::string name) { return {std::move(name), {}}; }
Sel node(std::string name, std::vector<Sel> fields) { return {std::move(name), std::move(fields)}; }
// Each argument takes the variable of its name; one written with its own ": " is a literal.
Sel with_args(std::string name, std::initializer_list<std::string> args, std::vector<Sel> fields = {}) {
  std::string head = name + "(";
  bool first = true;
  for (const auto& a : args) {
    head += first ? "" : ", ";
    head += a;
    if (a.find(':') == std::string::npos) head.append(": $").append(a);
    first = false;
  }
  return {head + ")", std::move(fields)};
}
std::vector<Sel> leaves(std::initializer_list<const char*> names) {
  std::vector<Sel> out;
  for (const char* n : names) out.push_back(leaf(n));
  return out;
}
std::vector<Sel> join(std::initializer_list<std::vector<Sel>> parts) {
  std::vector<Sel> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void render(const std::vector<Sel>& fields, std::size_t indent, std::string& out) {
  for (const Sel& f : fields) {
    out += std::string(indent, ' ') + f.head;
    if (f.fields.empty()) {
      out += "\n";
      continue;
    }
    out += " {\n";
    render(f.fields, indent + 2, out);
    out += std::string(indent, ' ') + "}\n";
  }
}

std::string build(ChatOperation op, std::vector<std::pair<std::string, std::string>> vars, Sel root,
                  std::optional<std::vector<Sel>> fragment = std::nullopt) {
  const auto& info = boundary::chat_operation_info(op);
  std::string out = info.kind == boundary::OperationKind::Query ? "query " : "mutation ";
  out += info.name;
  if (!vars.empty()) {
    out += "(";
    for (std::size_t i = 0; i < vars.size(); ++i) out += (i ? ", $" : "$") + vars[i].first + ": " + vars[i].second;
    out += ")";
  }
  out += " {\n";
  render({std::move(root)}, 2, out);
  out += "}\n";
  if (fragment) {
    out += "\nfragment ChatConversationFields on Conversation {\n";
    render(*fragment, 2, out);
    out += "}\n";
  }
  return out;
}

const std::vector<Sel> user = leaves({"user_id", "username", "display_name", "picture_url"});
const std::vector<Sel> emote = leaves({"id", "name", "shortcode", "download_url", "frames", "fps", "columns", "rows"});
const std::vector<Sel> presence = leaves({"state", "instance_id", "place_id", "place_name", "joinable", "since"});
const std::vector<Sel> call =
    join({leaves({"id", "created_by", "status"}), {node("participants", leaves({"user_id", "status", "invited_by"}))}});
const Sel page_info = node("page_info", leaves({"end_cursor", "has_next_page"}));
const Sel prefs = node("prefs", leaves({"notify", "muted", "pinned", "hidden"}));
const std::vector<Sel> conversation =
    join({leaves({"id", "kind"}),
          {node("group", leaves({"id", "name", "icon_url", "member_count"})), node("other_user", user)},
          leaves({"last_seq", "last_read_seq", "unread_count"}),
          {node("last_message", leaves({"id", "seq", "author_user_id", "body", "deleted", "created_at"}))},
          leaves({"last_message_at"}),
          {prefs},
          leaves({"viewer_can_send", "viewer_can_moderate"})});
const std::vector<Sel> message = join({leaves({"id", "conversation_id", "seq", "author_user_id"}),
                                       {node("author", user)},
                                       leaves({"body", "mention_user_ids", "created_at", "deleted", "deleted_as"}),
                                       {node("emotes", emote)}});

struct Expected {
  ChatOperation op;
  std::size_t bytes;
  std::string document;
};

std::vector<Expected> catalogue() {
  using enum ChatOperation;
  const std::pair<std::string, std::string> id{"id", "ID!"}, user_id{"user_id", "ID!"}, request_id{"request_id", "ID!"},
      code{"code", "String!"}, conversation_id{"conversation_id", "ID!"};
  return {
      {ChatViewer, 119,
       build(ChatViewer, {},
             node("identity", {node("account", leaves({"id", "username", "display_name", "picture_url"}))}))},
      {ChatConversations, 761,
       build(ChatConversations, {{"filter", "ConversationFilter"}, {"first", "Int"}, {"after", "String"}},
             node("chat", {with_args("conversations", {"filter", "first", "after"},
                                     {node("items", {leaf("...ChatConversationFields")}), page_info}),
                           leaf("unreadTotal")}),
             conversation)},
      {ChatConversation, 617,
       build(ChatConversation, {id}, node("chat", {with_args("conversation", {"id"}, conversation)}))},
      {ChatUnreadTotal, 55, build(ChatUnreadTotal, {}, node("chat", {leaf("unreadTotal")}))},
      {ChatMessages, 754,
       build(ChatMessages, {conversation_id, {"before_seq", "String"}, {"after_seq", "String"}, {"first", "Int"}},
             node("chat", {with_args("messages", {"conversation_id", "before_seq", "after_seq", "first"},
                                     {node("items", message), page_info})}))},
      {ChatSendMessage, 598,
       build(ChatSendMessage, {conversation_id, {"body", "String!"}, {"idempotency_key", "String!"}},
             node("chat", {with_args("sendMessage", {"conversation_id", "body", "idempotency_key"}, message)}))},
      {ChatStartDirect, 109,
       build(ChatStartDirect, {user_id}, node("chat", {with_args("startDirect", {"user_id"}, {leaf("id")})}))},
      {ChatDeleteMessage, 139,
       build(ChatDeleteMessage, {id},
             node("chat", {with_args("deleteMessage", {"id"}, leaves({"id", "seq", "deleted", "deleted_as"}))}))},
      {ChatMarkRead, 192,
       build(ChatMarkRead, {conversation_id, {"seq", "String!"}},
             node("chat", {with_args("markRead", {"conversation_id", "seq"},
                                     leaves({"id", "last_read_seq", "unread_count"}))}))},
      {ChatSetPrefs, 268,
       build(ChatSetPrefs, {conversation_id, {"input", "ConversationPrefsInput!"}},
             node("chat", {with_args("setConversationPrefs", {"conversation_id", "input"}, {leaf("id"), prefs})}))},
      {ChatSetTyping, 148,
       build(ChatSetTyping, {conversation_id, {"typing", "Boolean!"}},
             node("chat", {with_args("setTyping", {"conversation_id", "typing"})}))},
      {ChatNotification, 178,
       build(ChatNotification, {id},
             node("notifications",
                  {with_args("notification", {"id"},
                             leaves({"id", "kind", "title", "body", "data", "read_at", "created_at"}))}))},
      {ChatEmotes, 652,
       build(ChatEmotes, {},
             node("chat",
                  {node("emotes",
                        {node("personal", emote), node("published", emote),
                         node("groups", join({leaves({"group_id", "group_name", "group_icon_url"}),
                                              {node("emotes", {leaf("shortcode"), node("emote", emote)})}}))})}))},
      {SocialFriendsPresence, 328,
       build(SocialFriendsPresence, {},
             node("social", {node("friendsPresence", {node("user", join({user, leaves({"status_text"})})),
                                                      leaf("since"), node("presence", presence)})}))},
      {SocialFriendPresence, 196,
       build(SocialFriendPresence, {user_id}, node("social", {with_args("friendPresence", {"user_id"}, presence)}))},
      {SocialFriendRequests, 527,
       build(SocialFriendRequests, {{"direction", "RequestDirection!"}, {"first", "Int"}, {"after", "String"}},
             node("social", {with_args("requests", {"direction", "first", "after"},
                                       {node("items", {leaf("id"), node("from", user), node("to", user),
                                                       leaf("message"), leaf("created_at")}),
                                        page_info})}))},
      {SocialSendFriendRequest, 169,
       build(SocialSendFriendRequest, {{"username", "String!"}, {"message", "String"}},
             node("social", {with_args("sendFriendRequest", {"username", "message"}, {leaf("id")})}))},
      {SocialAcceptFriendRequest, 141,
       build(SocialAcceptFriendRequest, {request_id},
             node("social", {with_args("acceptFriendRequest", {"request_id"}, {leaf("since")})}))},
      {SocialDeclineFriendRequest, 123,
       build(SocialDeclineFriendRequest, {request_id},
             node("social", {with_args("declineFriendRequest", {"request_id"})}))},
      {SocialCancelFriendRequest, 121,
       build(SocialCancelFriendRequest, {request_id},
             node("social", {with_args("cancelFriendRequest", {"request_id"})}))},
      {SocialRemoveFriend, 98,
       build(SocialRemoveFriend, {user_id}, node("social", {with_args("removeFriend", {"user_id"})}))},
      {InvitesMine, 302,
       build(InvitesMine, {},
             node("invites",
                  {node("mine",
                        {leaf("generation"), node("invited_by", leaves({"id", "username"})),
                         node("codes", join({leaves({"code", "created_at", "redeemed_at", "revoked_at", "from_wave"}),
                                             {node("redeemed_by", leaves({"id", "username"}))}}))})}))},
      {InvitesRedeem, 141,
       build(InvitesRedeem, {code},
             node("invites", {with_args("redeem", {"code"}, leaves({"id", "has_access", "invite_generation"}))}))},
      {InvitesRevoke, 119,
       build(InvitesRevoke, {code}, node("invites", {with_args("revoke", {"code"}, leaves({"code", "revoked_at"}))}))},
      {CallsCall, 188, build(CallsCall, {id}, node("calls", {with_args("call", {"id"}, call)}))},
      {CallsRinging, 189, build(CallsRinging, {}, node("calls", {with_args("mine", {"status: RINGING"}, call)}))},
      {CallsDecline, 116,
       build(CallsDecline, {{"call_id", "ID!"}},
             node("calls", {with_args("decline", {"call_id"}, leaves({"id", "status"}))}))},
  };
}

TEST(ChatOperations, EveryDocumentIsItsSelectionInTheCanonicalLayout) {
  const auto expected = catalogue();
  ASSERT_EQ(expected.size(), boundary::chat_operations().size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& e = expected[i];
    const std::string_view name = boundary::chat_operation_info(e.op).name;
    EXPECT_EQ(boundary::chat_operations()[i].op, e.op) << name;
    EXPECT_EQ(orvane::chat::document(e.op), e.document) << name;
    EXPECT_EQ(orvane::chat::document(e.op).size(), e.bytes) << name;
    EXPECT_EQ(e.document.size(), e.bytes) << name;
  }
}

}  // namespace
