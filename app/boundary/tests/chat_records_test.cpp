/*
 * Checks the path of a chat request from the JSON a page supplies to the body that is sent. The
 * catalogue ties each operation to a name and a kind; decode_chat_variables uses the operation to
 * choose the shape the page's value must have, and graphql_body wraps the result. Expected texts
 * are compared exactly, both for accepted variables and for refusals. The last tests cover the
 * watch input and the connection status, which is written both as JSON and as debug text.
 */
#include "boundary/chat_records.hpp"

#include <set>

#include <gtest/gtest.h>

namespace {

using boundary::ChatOperation;

// The variables as they would be sent, or the reading error's text.
std::string decode(ChatOperation op, std::string_view page_json) {
  // The text must be valid JSON in itself; the refusals under test come from the decoding step,
  // which works on the parsed value. Their messages therefore carry no line or column.
  auto value = records::parse(page_json);
  EXPECT_TRUE(value) << page_json;
  auto vars = boundary::decode_chat_variables(op, *value);
  if (!vars) return "error: " + vars.error().message();
  return records::to_text(*vars).value();
}

TEST(ChatRecords, Catalogue) {
  const auto ops = boundary::chat_operations();
  // Adding or removing an operation means changing this count and the one after the loop.
  ASSERT_EQ(ops.size(), 27u);
  std::set<std::string_view> names;
  for (std::size_t k = 0; k < ops.size(); ++k) {
    // An entry's position equals its enumerator's value, so the enum and the catalogue must be
    // kept in the same order.
    EXPECT_EQ(static_cast<std::size_t>(ops[k].op), k);
    // Looking up by name must lead back to the same entry, which a name shared by two operations
    // would break for one of them.
    EXPECT_EQ(boundary::find_chat_operation(ops[k].name), ops[k].op);
    names.insert(ops[k].name);
  }
  // The set drops duplicates, so a repeated name would leave fewer than 27.
  EXPECT_EQ(names.size(), 27u);
  // Lookup is exact about case; an all-lower-case spelling finds nothing.
  EXPECT_EQ(boundary::find_chat_operation("chatviewer"), std::nullopt);
  EXPECT_EQ(boundary::chat_operation_info(ChatOperation::CallsDecline).kind, boundary::OperationKind::Mutation);
  EXPECT_EQ(boundary::chat_operation_info(ChatOperation::CallsRinging).kind, boundary::OperationKind::Query);
}

// Each row sends one page value through decode. Members are written in the record's own order, and
// absent optional ones become null.
TEST(ChatRecords, VariablesTable) {
  using enum ChatOperation;
  struct Case {
    ChatOperation op;
    // JSON source text, so "null" here is the JSON value and not a null pointer.
    const char* page;
    const char* sent;  // or "error: <text>"
  };
  // For records with members, null reads like {}: it passes if all are optional, otherwise the
  // first required one is reported missing. Unknown members are ignored, which is why
  // conversationId ends as a missing conversation_id. Numbers and strings are not converted into
  // each other, so seq takes "42" but not 42. The i64 limits are exact: 9223372036854775808 is one
  // too many, while -9223372036854775808 is the lowest value and passes. Words such as filter and
  // direction pass through with their case unchanged.
  const Case cases[] = {
      // Operations without variables take null and {} only.
      {ChatViewer, "null", "null"},
      {ChatViewer, "{}", "null"},
      {InvitesMine, "{}", "null"},
      {CallsRinging, "null", "null"},
      {ChatViewer, "[]", "error: invalid type: sequence, expected unit struct Variables"},
      {ChatEmotes, R"({"a":1})", "error: invalid type: map, expected unit struct Variables"},
      {SocialFriendsPresence, R"("x")", "error: invalid type: string \"x\", expected unit struct Variables"},
      // All-optional members.
      {ChatConversations, "null", R"({"filter":null,"first":null,"after":null})"},
      {ChatConversations, "{}", R"({"filter":null,"first":null,"after":null})"},
      {ChatConversations, R"({"first":50})", R"({"filter":null,"first":50,"after":null})"},
      {ChatConversations, R"({"filter":"ALL","first":50})", R"({"filter":"ALL","first":50,"after":null})"},
      {ChatConversations, R"({"filter":"ARCHIVED","after":"c2"})",
       R"({"filter":"ARCHIVED","first":null,"after":"c2"})"},
      // Required members.
      {ChatConversation, "null", "error: missing field `id`"},
      {ChatConversation, "{}", "error: missing field `id`"},
      {ChatConversation, R"({"id":null})", "error: invalid type: null, expected a string"},
      {ChatConversation, R"({"id":"c1","extra":[1,{"x":2}]})", R"({"id":"c1"})"},
      {ChatStartDirect, R"("u1")", "error: invalid type: string \"u1\", expected struct Variables"},
      {ChatStartDirect, "7", "error: invalid type: integer `7`, expected struct Variables"},
      {SocialRemoveFriend, R"({"user_id":"u1"})", R"({"user_id":"u1"})"},
      {SocialAcceptFriendRequest, R"({"request_id":"r1"})", R"({"request_id":"r1"})"},
      {InvitesRedeem, R"({"code":"ABCD"})", R"({"code":"ABCD"})"},
      {CallsDecline, R"({"call_id":"k"})", R"({"call_id":"k"})"},
      // Array form: one place per member, optional places included.
      {ChatMessages, R"(["c1",null,null,null])",
       R"({"conversation_id":"c1","before_seq":null,"after_seq":null,"first":null})"},
      {ChatMessages, R"(["c1"])", "error: invalid length 1, expected struct Variables with 4 elements"},
      {CallsCall, R"(["k1"])", R"({"id":"k1"})"},
      {CallsCall, R"(["k1","k2"])", "error: invalid length 2, expected fewer elements in array"},
      {ChatMessages, R"({"conversation_id":"c1","before_seq":"41","first":50})",
       R"({"conversation_id":"c1","before_seq":"41","after_seq":null,"first":50})"},
      {ChatMessages, R"({"conversation_id":"c1","first":50.5})",
       "error: invalid type: floating point `50.5`, expected i64"},
      {ChatMessages, R"({"conversation_id":"c1","first":9223372036854775808})",
       "error: invalid value: integer `9223372036854775808`, expected i64"},
      {ChatMessages, R"({"conversation_id":"c1","first":-9223372036854775808})",
       R"({"conversation_id":"c1","before_seq":null,"after_seq":null,"first":-9223372036854775808})"},
      {ChatMessages, R"({"conversation_id":"c1","before_seq":41})",
       "error: invalid type: integer `41`, expected a string"},
      {ChatSendMessage, R"({"conversation_id":"c","body":"hi\n","idempotency_key":"5f0c"})",
       R"({"conversation_id":"c","body":"hi\n","idempotency_key":"5f0c"})"},
      {ChatSendMessage, R"({"conversationId":"c","body":"hi","idempotency_key":"k"})",
       "error: missing field `conversation_id`"},
      {ChatMarkRead, R"({"conversation_id":"c","seq":"42"})", R"({"conversation_id":"c","seq":"42"})"},
      {ChatMarkRead, R"({"conversation_id":"c","seq":42})", "error: invalid type: integer `42`, expected a string"},
      {ChatSetPrefs, R"({"conversation_id":"c","input":{}})",
       R"({"conversation_id":"c","input":{"notify":null,"muted":null,"pinned":null,"hidden":null}})"},
      {ChatSetPrefs, R"({"conversation_id":"c","input":{"pinned":true}})",
       R"({"conversation_id":"c","input":{"notify":null,"muted":null,"pinned":true,"hidden":null}})"},
      {ChatSetPrefs, R"({"conversation_id":"c","input":{"notify":"SOMETIMES","muted":false}})",
       R"({"conversation_id":"c","input":{"notify":"SOMETIMES","muted":false,"pinned":null,"hidden":null}})"},
      {ChatSetPrefs, R"({"conversation_id":"c"})", "error: missing field `input`"},
      {ChatSetPrefs, R"({"conversation_id":"c","input":null})",
       "error: invalid type: null, expected struct ConversationPrefsInput"},
      {ChatSetTyping, R"({"conversation_id":"c","typing":true})", R"({"conversation_id":"c","typing":true})"},
      {ChatSetTyping, R"({"conversation_id":"c","typing":"yes"})",
       "error: invalid type: string \"yes\", expected a boolean"},
      {SocialFriendRequests, "{}", "error: missing field `direction`"},
      {SocialFriendRequests, R"({"direction":"incoming"})", R"({"direction":"incoming","first":null,"after":null})"},
      {SocialFriendRequests, R"({"direction":"OUTGOING","first":50})",
       R"({"direction":"OUTGOING","first":50,"after":null})"},
      {SocialSendFriendRequest, R"({"username":"ana"})", R"({"username":"ana","message":null})"},
      {SocialSendFriendRequest, R"(["ana","hi"])", R"({"username":"ana","message":"hi"})"},
  };
  for (const auto& c : cases) {
    // The operation name and the page text are added to a failure, since the line number is the
    // same for all rows.
    EXPECT_EQ(decode(c.op, c.page), c.sent) << boundary::chat_operation_info(c.op).name << " " << c.page;
  }
}

TEST(ChatRecords, RequestBodyAndWatch) {
  // A default-made Value stands for a page that sent nothing, and is accepted like null by an
  // operation without variables.
  auto vars = boundary::decode_chat_variables(ChatOperation::ChatUnreadTotal, records::Value{});
  ASSERT_TRUE(vars);
  // The query holds real line breaks, which must appear as \n escapes inside the JSON string.
  EXPECT_EQ(
      boundary::graphql_body(*vars, "query ChatUnreadTotal {\n  chat {\n    unreadTotal\n  }\n}\n", "ChatUnreadTotal")
          .value(),
      R"({"variables":null,"query":"query ChatUnreadTotal {\n  chat {\n    unreadTotal\n  }\n}\n","operationName":"ChatUnreadTotal"})");
  // The page gives typing first, but the body has conversation_id first: order comes from the
  // record, not from the input.
  auto typing = boundary::decode_chat_variables(ChatOperation::ChatSetTyping,
                                                *records::parse(R"({"typing":false,"conversation_id":"c"})"));
  ASSERT_TRUE(typing);
  EXPECT_EQ(boundary::graphql_body(*typing, "m", "ChatSetTyping").value(),
            R"({"variables":{"conversation_id":"c","typing":false},"query":"m","operationName":"ChatSetTyping"})");

  // Only the conversation is set; the other four members are still written, as null.
  auto watch = boundary::RealtimeWatchInput::conversation("c9");
  EXPECT_EQ(records::to_text(watch).value(),
            R"({"conversation_id":"c9","directory":null,"event_id":null,"instance_ids":null,"place_ids":null})");
  // The generic form is the same text.
  records::Writer w;
  // Going through a generic value must lose neither the member order nor the nulls, or the two
  // texts would differ.
  w.value(records::to_value(watch).value());
  EXPECT_EQ(w.text(), records::to_text(watch).value());
}

TEST(ChatRecords, ConnectionStatus) {
  using boundary::ChatConnectionStatus;
  // The JSON form puts a snake case word under status, the debug form uses the type's name without
  // its Chat prefix: no_access against NoAccess. Only the disconnected state carries a detail,
  // which sits beside status in the JSON and in braces in the debug text.
  const std::tuple<ChatConnectionStatus, const char*, const char*> cases[] = {
      {boundary::ChatDisabled{}, R"({"status":"disabled"})", "Disabled"},
      {boundary::ChatConnecting{}, R"({"status":"connecting"})", "Connecting"},
      {boundary::ChatConnected{}, R"({"status":"connected"})", "Connected"},
      {boundary::ChatDisconnected{"handshake failed: 502"},
       R"({"status":"disconnected","detail":"handshake failed: 502"})",
       R"(Disconnected { detail: "handshake failed: 502" })"},
      {boundary::ChatUnauthenticated{}, R"({"status":"unauthenticated"})", "Unauthenticated"},
      {boundary::ChatNoAccess{}, R"({"status":"no_access"})", "NoAccess"},
  };
  for (const auto& [status, json, debug] : cases) {
    // The left side is a string object, so the characters are compared and not the pointers.
    EXPECT_EQ(records::to_text(status).value(), json);
    EXPECT_EQ(records::debug(status), debug);
  }
}

}  // namespace
