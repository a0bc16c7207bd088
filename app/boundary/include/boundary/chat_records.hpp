/*
 * Holds the typed form of what the page sends with a chat operation and what it is told about the
 * realtime link, with the JSON keys of both. An operation's name goes through find_chat_operation,
 * the ChatOperation found decides which record decode_chat_variables reads, and the resulting
 * ChatVariables is written into the request body by its Codec. The link status goes the other way:
 * one alternative of ChatConnectionStatus, tagged by `status`, is the payload of
 * chat_connection_event. The Codec specialisations in the second half tie keys to members by
 * pointer, so a member and its entry there change together.
 */
#pragma once
// Chat records: the variables of the 27 chat, social, invitation and call
// operations the page may run through chat_request, their enumerations and
// inputs, the realtime subscription's watch input, and the link status.
//
//   auto op = boundary::find_chat_operation("ChatMessages");
//   auto vars = boundary::decode_chat_variables(*op, page_value);   // or the reading error
//   auto body = boundary::graphql_body(*vars, document, "ChatMessages");

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "boundary/events.hpp"
#include "boundary/graphql_records.hpp"
#include "records/records.hpp"

namespace boundary {

// Service enumerations (upper case); any other text passes through unchanged.
enum class NotifyLevelWord { Mentions, All, None };
// The scoped enum keeps this All apart from NotifyLevelWord::All, although both are written "ALL";
// the two cannot be mixed up without a compile error.
enum class ConversationFilterWord { All, Unread, Direct, Group };
enum class RequestDirectionWord { Incoming, Outgoing };
using NotifyLevel = records::Open<NotifyLevelWord>;
using ConversationFilter = records::Open<ConversationFilterWord>;
using RequestDirection = records::Open<RequestDirectionWord>;

// The flags have three states: no value, false and true. {"muted":false} gives muted = false and
// leaves the other three empty, which compares unequal to the record read from {}.
struct ConversationPrefsInput {
  std::optional<NotifyLevel> notify;
  std::optional<bool> muted;
  std::optional<bool> pinned;
  std::optional<bool> hidden;
  friend bool operator==(const ConversationPrefsInput&, const ConversationPrefsInput&) = default;
};

// One shape per distinct member list; operations with the same members share it.
struct ChatConversationsVariables {
  // No member is required, so null or {} is a complete request and gives three empty optionals.
  std::optional<ConversationFilter> filter;
  std::optional<std::int64_t> first;
  std::optional<std::string> after;
  friend bool operator==(const ChatConversationsVariables&, const ChatConversationsVariables&) = default;
};
// The single member is required: null or {} is refused with "missing field `id`".
struct IdVariables {
  std::string id;
  friend bool operator==(const IdVariables&, const IdVariables&) = default;
};
// The same form as IdVariables under another key. The key is part of what the page must send, so
// the records with one text cannot be folded into one without changing the accepted input.
struct UserIdVariables {
  std::string user_id;
  friend bool operator==(const UserIdVariables&, const UserIdVariables&) = default;
};
struct RequestIdVariables {
  std::string request_id;
  friend bool operator==(const RequestIdVariables&, const RequestIdVariables&) = default;
};
struct CodeVariables {
  std::string code;
  friend bool operator==(const CodeVariables&, const CodeVariables&) = default;
};
struct CallIdVariables {
  std::string call_id;
  friend bool operator==(const CallIdVariables&, const CallIdVariables&) = default;
};
// Only the conversation is required. The two bounds and the count are independent optionals, so
// the type itself allows both bounds to be set at once.
struct ChatMessagesVariables {
  std::string conversation_id;
  // Sequence positions are held as text here and in ChatMarkReadVariables, not as integers.
  // Equality therefore compares characters: "7" and "07" are different positions to operator==.
  std::optional<std::string> before_seq;
  std::optional<std::string> after_seq;
  std::optional<std::int64_t> first;
  friend bool operator==(const ChatMessagesVariables&, const ChatMessagesVariables&) = default;
};
// Three required members of the same type. Aggregate initialisation goes by position, so
// exchanging body and idempotency_key still compiles and sends the wrong text under each key.
struct ChatSendMessageVariables {
  std::string conversation_id;
  std::string body;
  std::string idempotency_key;
  friend bool operator==(const ChatSendMessageVariables&, const ChatSendMessageVariables&) = default;
};
struct ChatMarkReadVariables {
  std::string conversation_id;
  std::string seq;
  friend bool operator==(const ChatMarkReadVariables&, const ChatMarkReadVariables&) = default;
};
// The nested record is itself required, though nothing inside it is:
// {"conversation_id":"c1","input":{}} is complete, while leaving `input` out is not.
struct ChatSetPrefsVariables {
  std::string conversation_id;
  ConversationPrefsInput input;
  friend bool operator==(const ChatSetPrefsVariables&, const ChatSetPrefsVariables&) = default;
};
struct ChatSetTypingVariables {
  std::string conversation_id;
  // The default serves records built in C++. It does not make the key optional for the page,
  // because the Codec declares `typing` as a plain field.
  bool typing = false;
  friend bool operator==(const ChatSetTypingVariables&, const ChatSetTypingVariables&) = default;
};
// The direction must be given, as there is no optional around it; the page size and the cursor may
// be null or absent.
struct SocialFriendRequestsVariables {
  RequestDirection direction;
  std::optional<std::int64_t> first;
  std::optional<std::string> after;
  friend bool operator==(const SocialFriendRequestsVariables&, const SocialFriendRequestsVariables&) = default;
};
struct SocialSendFriendRequestVariables {
  std::string username;
  // No value and an empty text are different here: the first is null, the second "".
  std::optional<std::string> message;
  friend bool operator==(const SocialSendFriendRequestVariables&, const SocialSendFriendRequestVariables&) = default;
};

// The variables of any chat operation; written as that operation's
// `variables` member (NoVariables as null).
using ChatVariables =
    std::variant<NoVariables, ChatConversationsVariables, IdVariables, UserIdVariables, RequestIdVariables,
                 CodeVariables, CallIdVariables, ChatMessagesVariables, ChatSendMessageVariables, ChatMarkReadVariables,
                 ChatSetPrefsVariables, ChatSetTypingVariables, SocialFriendRequestsVariables,
                 SocialSendFriendRequestVariables>;

// Carries only the identity of an operation; its text and kind are in the matching
// ChatOperationInfo. A new operation needs an enumerator here, a row in chat_operations() and a
// record chosen for it in decode_chat_variables, with that record among the ChatVariables
// alternatives.
enum class ChatOperation {
  ChatViewer,
  ChatConversations,
  ChatConversation,
  ChatUnreadTotal,
  ChatMessages,
  ChatSendMessage,
  ChatStartDirect,
  ChatDeleteMessage,
  ChatMarkRead,
  ChatSetPrefs,
  ChatSetTyping,
  ChatNotification,
  ChatEmotes,
  SocialFriendsPresence,
  SocialFriendPresence,
  SocialFriendRequests,
  SocialSendFriendRequest,
  SocialAcceptFriendRequest,
  SocialDeclineFriendRequest,
  SocialCancelFriendRequest,
  SocialRemoveFriend,
  InvitesMine,
  InvitesRedeem,
  InvitesRevoke,
  CallsCall,
  CallsRinging,
  CallsDecline,
};

enum class OperationKind { Query, Mutation };

// One row of the catalogue. The name is a view that owns nothing, so the characters behind it must
// outlive the row, as those of a string literal do.
struct ChatOperationInfo {
  ChatOperation op;
  std::string_view name;  // the page's `op` and the operationName
  OperationKind kind;
};

// The 27 operations, in catalogue order.
std::span<const ChatOperationInfo> chat_operations();
// Takes an operation that is already known, so it has no empty answer. Text from the page goes
// through find_chat_operation first, whose result must be checked before it is dereferenced.
const ChatOperationInfo& chat_operation_info(ChatOperation op);
// Exact, case-sensitive match of the whole name.
std::optional<ChatOperation> find_chat_operation(std::string_view name);

// Reads the page's `variables` for `op` (an absent value counts as null):
// null or {} is read as the operation's empty record, which an operation
// without variables takes and one with a required member refuses with
// "missing field `<member>`"; any other value is read by the operation's
// record, whose texts name "struct Variables" ("unit struct Variables" for an
// operation without variables).
std::expected<ChatVariables, records::Error> decode_chat_variables(ChatOperation op, const records::Value& variables);

// The watch input of the RealtimeEvents subscription. Its keys are already in
// byte order, so the generic form and the direct form are the same text.
struct RealtimeWatchInput {
  // conversation() fills this record by position, with the id first and four empty values after
  // it. Moving this member, or putting another in front, would change what that function watches.
  std::optional<std::string> conversation_id;
  std::optional<bool> directory;
  std::optional<std::string> event_id;
  // An absent list and an empty list are separate states of this optional, null against [], and
  // they compare unequal.
  std::optional<std::vector<std::string>> instance_ids;
  std::optional<std::vector<std::string>> place_ids;

  // Watches one conversation; every other member null.
  static RealtimeWatchInput conversation(std::string id) { return RealtimeWatchInput{std::move(id), {}, {}, {}, {}}; }
};

// The realtime link's state: chat_connection_status and chat-connection.
struct ChatDisabled {
  // A state without members equals any other value of its type, so two statuses in this state
  // compare equal by alternative alone. Being first in ChatConnectionStatus, this is also what a
  // default-constructed status holds.
  friend bool operator==(const ChatDisabled&, const ChatDisabled&) = default;
};
struct ChatConnecting {
  friend bool operator==(const ChatConnecting&, const ChatConnecting&) = default;
};
struct ChatConnected {
  friend bool operator==(const ChatConnected&, const ChatConnected&) = default;
};
struct ChatDisconnected {
  // The only data in any of the states. Two disconnected statuses with different details are
  // unequal, so comparing old and new status also notices a changed detail.
  std::string detail;
  friend bool operator==(const ChatDisconnected&, const ChatDisconnected&) = default;
};
struct ChatUnauthenticated {
  friend bool operator==(const ChatUnauthenticated&, const ChatUnauthenticated&) = default;
};
struct ChatNoAccess {
  friend bool operator==(const ChatNoAccess&, const ChatNoAccess&) = default;
};
using ChatConnectionStatus =
    std::variant<ChatDisabled, ChatConnecting, ChatConnected, ChatDisconnected, ChatUnauthenticated, ChatNoAccess>;

// The template argument fixes the payload type to the whole variant; a single state such as
// ChatConnected has to be turned into a ChatConnectionStatus to match it.
inline constexpr Event<ChatConnectionStatus> chat_connection_event{"chat-connection"};

}  // namespace boundary

namespace records {

// A specialisation must be declared before anything instantiates Codec for the same type, so the
// word and nested record codecs stand ahead of the records that contain them.
template <>
struct Codec<boundary::NotifyLevelWord> : Words<boundary::NotifyLevelWord> {
  using E = boundary::NotifyLevelWord;
  // Each text is paired with its enumerator, so the order of this list does not have to follow the
  // enum. The array's size is deduced, and a new enumerator needs its pair added here.
  static constexpr std::array words = {Word<E>{E::Mentions, "MENTIONS"}, Word<E>{E::All, "ALL"},
                                       Word<E>{E::None, "NONE"}};
};
template <>
struct Codec<boundary::ConversationFilterWord> : Words<boundary::ConversationFilterWord> {
  using E = boundary::ConversationFilterWord;
  // The texts are exact and upper case: Unread is "UNREAD". The lower-case words in this header
  // belong to the connection status.
  static constexpr std::array words = {Word<E>{E::All, "ALL"}, Word<E>{E::Unread, "UNREAD"},
                                       Word<E>{E::Direct, "DIRECT"}, Word<E>{E::Group, "GROUP"}};
};
template <>
struct Codec<boundary::RequestDirectionWord> : Words<boundary::RequestDirectionWord> {
  using E = boundary::RequestDirectionWord;
  static constexpr std::array words = {Word<E>{E::Incoming, "INCOMING"}, Word<E>{E::Outgoing, "OUTGOING"}};
};

template <>
struct Codec<boundary::ConversationPrefsInput> : Record<boundary::ConversationPrefsInput> {
  using T = boundary::ConversationPrefsInput;
  static constexpr std::string_view name = "ConversationPrefsInput";
  // nullable_place lets a key be null or missing in the object form, but the array form still
  // needs all four places: muting alone is [null,true,null,null].
  static constexpr auto fields =
      std::tuple(boundary::nullable_place<&T::notify>("notify"), boundary::nullable_place<&T::muted>("muted"),
                 boundary::nullable_place<&T::pinned>("pinned"), boundary::nullable_place<&T::hidden>("hidden"));
};

template <>
struct Codec<boundary::ChatConversationsVariables> : Record<boundary::ChatConversationsVariables> {
  using T = boundary::ChatConversationsVariables;
  // The same name is repeated in each operation's record, because the reading errors speak of
  // "struct Variables" whichever operation was asked for.
  static constexpr std::string_view name = "Variables";
  static constexpr auto fields =
      std::tuple(boundary::nullable_place<&T::filter>("filter"), boundary::nullable_place<&T::first>("first"),
                 boundary::nullable_place<&T::after>("after"));
};
template <>
struct Codec<boundary::IdVariables> : Record<boundary::IdVariables> {
  using T = boundary::IdVariables;
  static constexpr std::string_view name = "Variables";
  // A plain field, unlike nullable_place, is required. The records below that hold one text follow
  // the same pattern.
  static constexpr auto fields = std::tuple(field<&T::id>("id"));
};
template <>
struct Codec<boundary::UserIdVariables> : Record<boundary::UserIdVariables> {
  using T = boundary::UserIdVariables;
  static constexpr std::string_view name = "Variables";
  static constexpr auto fields = std::tuple(field<&T::user_id>("user_id"));
};
template <>
struct Codec<boundary::RequestIdVariables> : Record<boundary::RequestIdVariables> {
  using T = boundary::RequestIdVariables;
  static constexpr std::string_view name = "Variables";
  static constexpr auto fields = std::tuple(field<&T::request_id>("request_id"));
};
template <>
struct Codec<boundary::CodeVariables> : Record<boundary::CodeVariables> {
  using T = boundary::CodeVariables;
  static constexpr std::string_view name = "Variables";
  static constexpr auto fields = std::tuple(field<&T::code>("code"));
};
template <>
struct Codec<boundary::CallIdVariables> : Record<boundary::CallIdVariables> {
  using T = boundary::CallIdVariables;
  static constexpr std::string_view name = "Variables";
  static constexpr auto fields = std::tuple(field<&T::call_id>("call_id"));
};
template <>
struct Codec<boundary::ChatMessagesVariables> : Record<boundary::ChatMessagesVariables> {
  using T = boundary::ChatMessagesVariables;
  static constexpr std::string_view name = "Variables";
  // In array form the order of this tuple is the order of the values: ["c1",null,null,50] sets
  // conversation_id and first, and the two nulls must be there to hold the places of the bounds.
  static constexpr auto fields =
      std::tuple(field<&T::conversation_id>("conversation_id"), boundary::nullable_place<&T::before_seq>("before_seq"),
                 boundary::nullable_place<&T::after_seq>("after_seq"), boundary::nullable_place<&T::first>("first"));
};
template <>
struct Codec<boundary::ChatSendMessageVariables> : Record<boundary::ChatSendMessageVariables> {
  using T = boundary::ChatSendMessageVariables;
  static constexpr std::string_view name = "Variables";
  static constexpr auto fields = std::tuple(field<&T::conversation_id>("conversation_id"), field<&T::body>("body"),
                                            field<&T::idempotency_key>("idempotency_key"));
};
template <>
struct Codec<boundary::ChatMarkReadVariables> : Record<boundary::ChatMarkReadVariables> {
  using T = boundary::ChatMarkReadVariables;
  static constexpr std::string_view name = "Variables";
  static constexpr auto fields = std::tuple(field<&T::conversation_id>("conversation_id"), field<&T::seq>("seq"));
};
template <>
struct Codec<boundary::ChatSetPrefsVariables> : Record<boundary::ChatSetPrefsVariables> {
  using T = boundary::ChatSetPrefsVariables;
  static constexpr std::string_view name = "Variables";
  // `input` is read and written through the ConversationPrefsInput codec above, so its own
  // nullable keys apply inside the nested object.
  static constexpr auto fields = std::tuple(field<&T::conversation_id>("conversation_id"), field<&T::input>("input"));
};
template <>
struct Codec<boundary::ChatSetTypingVariables> : Record<boundary::ChatSetTypingVariables> {
  using T = boundary::ChatSetTypingVariables;
  static constexpr std::string_view name = "Variables";
  static constexpr auto fields = std::tuple(field<&T::conversation_id>("conversation_id"), field<&T::typing>("typing"));
};
template <>
struct Codec<boundary::SocialFriendRequestsVariables> : Record<boundary::SocialFriendRequestsVariables> {
  using T = boundary::SocialFriendRequestsVariables;
  static constexpr std::string_view name = "Variables";
  // Mixes both kinds: {"direction":"INCOMING"} is enough in object form, while the array form
  // needs three places, as in ["INCOMING",null,null].
  static constexpr auto fields =
      std::tuple(field<&T::direction>("direction"), boundary::nullable_place<&T::first>("first"),
                 boundary::nullable_place<&T::after>("after"));
};
template <>
struct Codec<boundary::SocialSendFriendRequestVariables> : Record<boundary::SocialSendFriendRequestVariables> {
  using T = boundary::SocialSendFriendRequestVariables;
  static constexpr std::string_view name = "Variables";
  static constexpr auto fields =
      std::tuple(field<&T::username>("username"), boundary::nullable_place<&T::message>("message"));
};

// Written only: each alternative as its own record.
template <>
struct Codec<boundary::ChatVariables> {
  // Nothing marks which alternative was written: IdVariables{"a"} gives just {"id":"a"}. Reading
  // it back needs the operation, which is why reading goes through decode_chat_variables and not
  // through this Codec.
  static void write(Writer& w, const boundary::ChatVariables& v) {
    std::visit([&](const auto& alt) { records::write(w, alt); }, v);
  }
  // The lambda sees a const reference, while Codec is specialised on the plain type;
  // remove_cvref_t strips the difference so that the right specialisation is found.
  static void debug(std::string& out, const boundary::ChatVariables& v) {
    std::visit([&](const auto& alt) { Codec<std::remove_cvref_t<decltype(alt)>>::debug(out, alt); }, v);
  }
};

template <>
struct Codec<boundary::RealtimeWatchInput> : Record<boundary::RealtimeWatchInput> {
  using T = boundary::RealtimeWatchInput;
  static constexpr std::string_view name = "RealtimeWatchInput";
  // The tuple's order is the order of the written keys, so a new key has to go in at its
  // byte-order place: one beginning with "f" belongs between event_id and instance_ids.
  static constexpr auto fields = std::tuple(
      boundary::nullable_place<&T::conversation_id>("conversation_id"),
      boundary::nullable_place<&T::directory>("directory"), boundary::nullable_place<&T::event_id>("event_id"),
      boundary::nullable_place<&T::instance_ids>("instance_ids"), boundary::nullable_place<&T::place_ids>("place_ids"));
};

template <>
struct Codec<boundary::ChatDisabled> : Record<boundary::ChatDisabled> {
  static constexpr std::string_view name = "Disabled";
  // An empty tuple means that the state adds no keys of its own; in the tagged form only `status`
  // remains.
  static constexpr auto fields = std::tuple();
};
template <>
struct Codec<boundary::ChatConnecting> : Record<boundary::ChatConnecting> {
  static constexpr std::string_view name = "Connecting";
  static constexpr auto fields = std::tuple();
};
template <>
struct Codec<boundary::ChatConnected> : Record<boundary::ChatConnected> {
  static constexpr std::string_view name = "Connected";
  static constexpr auto fields = std::tuple();
};
template <>
struct Codec<boundary::ChatDisconnected> : Record<boundary::ChatDisconnected> {
  using T = boundary::ChatDisconnected;
  static constexpr std::string_view name = "Disconnected";
  // Written beside the tag, as in {"status":"disconnected","detail":"timed out"}.
  static constexpr auto fields = std::tuple(field<&T::detail>("detail"));
};
template <>
struct Codec<boundary::ChatUnauthenticated> : Record<boundary::ChatUnauthenticated> {
  static constexpr std::string_view name = "Unauthenticated";
  static constexpr auto fields = std::tuple();
};
template <>
struct Codec<boundary::ChatNoAccess> : Record<boundary::ChatNoAccess> {
  static constexpr std::string_view name = "NoAccess";
  static constexpr auto fields = std::tuple();
};
template <>
struct Codec<boundary::ChatConnectionStatus> : Tagged<boundary::ChatConnectionStatus> {
  static constexpr std::string_view name = "ChatConnectionStatus";
  // The tag shares the object with the alternative's own keys, so none of the six records may have
  // a field called `status`.
  static constexpr std::string_view tag = "status";
  // The words carry no type, so they match the variant's alternatives by position: the fourth,
  // ChatDisconnected, is "disconnected". Reordering one list without the other still compiles. The
  // size is written out, and a word left off the end would be an empty text.
  static constexpr std::array<std::string_view, 6> words = {"disabled",     "connecting",      "connected",
                                                            "disconnected", "unauthenticated", "no_access"};
};

}  // namespace records
