/*
 * Builds and reads the JSON text frames of the realtime link. The builders start from typed(),
 * which sets the "type" member, add their own members and serialize through text_of. In the other
 * direction read_incoming turns a text frame into an Incoming, and any_error_with searches the
 * error lists found in its payload. Nothing here keeps state or touches the socket; sending and
 * the order of messages are up to the caller.
 */
#include "chat/realtime_messages.hpp"

#include <utility>

#include "boundary/chat_records.hpp"

namespace orvane::chat::realtime {

// One document serves both the own stream and a watched conversation; the subscriptions differ
// only in their id and the "watch" variable.
const std::string_view realtime_events_document = R"gql(subscription RealtimeEvents($watch: RealtimeWatchInput) {
  events(watch: $watch) {
    __typename
    id
    kind
    occurred_at
    ... on ChatMessageCreatedEvent {
      conversation_id
      seq
      message_id
      author {
        user_id
        username
        display_name
        picture_url
      }
      body
      complete
      mention_user_ids
      created_at
      emotes {
        id
        name
        shortcode
        download_url
        frames
        fps
        columns
        rows
      }
    }
    ... on ChatMessageDeletedEvent {
      conversation_id
      seq
      message_id
      deleted_as
    }
    ... on ChatUnreadEvent {
      conversation_id
    }
    ... on ChatTypingEvent {
      conversation_id
      user {
        user_id
        username
        display_name
      }
      typing
      expires_in
    }
    ... on FriendPresenceChangedEvent {
      user_id
      state
    }
    ... on FriendRequestReceivedEvent {
      request_id
      from_user_id
    }
    ... on FriendRequestAcceptedEvent {
      user_id
    }
    ... on FriendshipChangedEvent {
      user_id
    }
    ... on BlocksChangedEvent {
      user_id
      blocked
    }
    ... on NotificationReceivedEvent {
      notification_id
      notification_kind
    }
    ... on AccountStatusChangedEvent {
      status
    }
    ... on CallInvitedEvent {
      call_id
      from_user_id
    }
    ... on CallUpdatedEvent {
      call_id
      # AccountStatusChangedEvent.status has another type, and two fragments
      # of one selection may not give one response name two types.
      call_status: status
    }
  }
}
)gql";

namespace {

// Written with sorted members, as every frame of the link is.
std::string text_of(records::Object o) {
  // A value that cannot be written yields an empty string rather than an error, so callers have no
  // failure to check.
  auto text = records::to_text(records::Value(std::move(o)));
  return text ? std::move(*text) : std::string();
}

records::Object typed(std::string_view type) {
  records::Object o;
  o.set("type", type);
  return o;
}

}  // namespace

// The token travels inside the first message's payload, not as a header of the upgrade request, so
// this message must go out before any subscribe.
std::string init_message(std::string_view token) {
  records::Object payload;
  payload.set("authorization", "Bearer " + std::string(token));
  records::Object o = typed("connection_init");
  o.set("payload", std::move(payload));
  return text_of(std::move(o));
}

std::string subscribe_message(std::string_view id, const std::optional<std::string>& conversation_id) {
  // Left null for the user's own events, so "watch" is still present in the variables, as null.
  records::Value watch;
  if (conversation_id) {
    auto input = records::to_value(boundary::RealtimeWatchInput::conversation(*conversation_id));
    if (input) watch = std::move(*input);
  }
  records::Object variables;
  variables.set("watch", std::move(watch));
  records::Object request;
  request.set("operationName", "RealtimeEvents");
  request.set("query", realtime_events_document);
  request.set("variables", std::move(variables));
  records::Object o = typed("subscribe");
  o.set("id", id);
  o.set("payload", std::move(request));
  return text_of(std::move(o));
}

std::string complete_message(std::string_view id) {
  records::Object o = typed("complete");
  o.set("id", id);
  return text_of(std::move(o));
}

std::string ping_message() { return text_of(typed("ping")); }

std::string pong_message(const records::Value* payload) {
  records::Object o = typed("pong");
  // A null pointer leaves the member out, while a pointer to a JSON null writes "payload": null,
  // so the two cases stay distinct on the wire.
  if (payload) o.set("payload", *payload);
  return text_of(std::move(o));
}

std::optional<Incoming> read_incoming(std::string_view text) {
  auto parsed = records::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  records::Object& o = parsed->as_object();
  const records::Value* type = o.find("type");
  if (!type || !type->is_string()) return std::nullopt;
  Incoming in;
  in.type = type->as_string();
  // An id of another JSON type is treated as absent and the message is kept; it then matches no
  // subscription.
  if (const records::Value* id = o.find("id"); id && id->is_string()) in.id = id->as_string();
  // Moved out of the parsed tree to avoid copying a large event; the type and id have been copied
  // by then.
  if (records::Value* payload = o.find("payload")) in.payload = std::move(*payload);
  return in;
}

// For key "code" and value "UNAUTHENTICATED", an entry {"extensions": {"code": "UNAUTHENTICATED"}}
// matches. The comparison is exact, and anything but an array gives false, so callers may pass a
// payload of any shape.
bool any_error_with(const records::Value& errors, std::string_view key, std::string_view value) {
  if (!errors.is_array()) return false;
  for (const records::Value& e : errors.as_array()) {
    const records::Value* extensions = e.find("extensions");
    const records::Value* v = extensions ? extensions->find(key) : nullptr;
    if (v && v->is_string() && v->as_string() == value) return true;
  }
  return false;
}

}  // namespace orvane::chat::realtime
