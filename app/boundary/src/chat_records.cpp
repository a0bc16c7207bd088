/*
 * Maps chat operations between their names, their kinds and the form of their variables. A name
 * from outside is turned into a ChatOperation by find_chat_operation, and decode_chat_variables
 * then picks the record type that the operation's JSON must fit. Both the lookup by name and the
 * lookup by enumerator read one constant table.
 */
#include "boundary/chat_records.hpp"

#include <array>

namespace boundary {

namespace {

using enum ChatOperation;
constexpr auto query = OperationKind::Query;
constexpr auto mutation = OperationKind::Mutation;

// Row order must equal the enumerator order, since chat_operation_info indexes by the enumerator's
// value: ChatMessages sits in row 4, so its value must be 4. A new operation needs a row here, a
// larger array size and a case in decode_chat_variables.
constexpr std::array<ChatOperationInfo, 27> operations = {{
    {ChatViewer, "ChatViewer", query},
    {ChatConversations, "ChatConversations", query},
    {ChatConversation, "ChatConversation", query},
    {ChatUnreadTotal, "ChatUnreadTotal", query},
    {ChatMessages, "ChatMessages", query},
    {ChatSendMessage, "ChatSendMessage", mutation},
    {ChatStartDirect, "ChatStartDirect", mutation},
    {ChatDeleteMessage, "ChatDeleteMessage", mutation},
    {ChatMarkRead, "ChatMarkRead", mutation},
    {ChatSetPrefs, "ChatSetPrefs", mutation},
    {ChatSetTyping, "ChatSetTyping", mutation},
    {ChatNotification, "ChatNotification", query},
    {ChatEmotes, "ChatEmotes", query},
    {SocialFriendsPresence, "SocialFriendsPresence", query},
    {SocialFriendPresence, "SocialFriendPresence", query},
    {SocialFriendRequests, "SocialFriendRequests", query},
    {SocialSendFriendRequest, "SocialSendFriendRequest", mutation},
    {SocialAcceptFriendRequest, "SocialAcceptFriendRequest", mutation},
    {SocialDeclineFriendRequest, "SocialDeclineFriendRequest", mutation},
    {SocialCancelFriendRequest, "SocialCancelFriendRequest", mutation},
    {SocialRemoveFriend, "SocialRemoveFriend", mutation},
    {InvitesMine, "InvitesMine", query},
    {InvitesRedeem, "InvitesRedeem", mutation},
    {InvitesRevoke, "InvitesRevoke", mutation},
    {CallsCall, "CallsCall", query},
    {CallsRinging, "CallsRinging", query},
    {CallsDecline, "CallsDecline", mutation},
}};

// An object with members does not count, so read_unit refuses stray variables instead of dropping
// them.
bool is_empty_object(const records::Value& v) { return v.is_object() && v.as_object().empty(); }

// An operation without variables: null or {} only.
std::expected<ChatVariables, records::Error> read_unit(const records::Value& v) {
  if (v.is_null() || is_empty_object(v)) return NoVariables{};
  return std::unexpected(records::invalid_type(records::describe(v), records::Codec<NoVariables>::expecting));
}

// An operation with members: null and {} read as {}, so required members are missing.
template <class V>
std::expected<ChatVariables, records::Error> read_record(const records::Value& v) {
  // Stands in for null, so the error names the missing member rather than a wrong type. It is
  // static so that the conditional below can refer to it without building it on each call.
  static const records::Value empty{records::Object{}};
  auto r = records::from_value<V>(v.is_null() ? empty : v);
  if (!r) return std::unexpected(std::move(r.error()));
  return ChatVariables{std::move(*r)};
}

}  // namespace

std::span<const ChatOperationInfo> chat_operations() { return operations; }

// The index is not range checked, so `op` must be a declared enumerator.
const ChatOperationInfo& chat_operation_info(ChatOperation op) { return operations[static_cast<std::size_t>(op)]; }

// Exact and case-sensitive; an unknown name gives nullopt.
std::optional<ChatOperation> find_chat_operation(std::string_view name) {
  for (const auto& o : operations)
    if (o.name == name) return o.op;
  return std::nullopt;
}

// Operations that take the same members share a record type, such as IdVariables for the four that
// take just an id. The switch has no default, which lets a compiler warn when an enumerator has no
// case.
std::expected<ChatVariables, records::Error> decode_chat_variables(ChatOperation op, const records::Value& v) {
  switch (op) {
    case ChatViewer:
    case ChatUnreadTotal:
    case ChatEmotes:
    case SocialFriendsPresence:
    case InvitesMine:
    case CallsRinging: return read_unit(v);
    case ChatConversations: return read_record<ChatConversationsVariables>(v);
    case ChatConversation:
    case ChatDeleteMessage:
    case ChatNotification:
    case CallsCall: return read_record<IdVariables>(v);
    case ChatStartDirect:
    case SocialFriendPresence:
    case SocialRemoveFriend: return read_record<UserIdVariables>(v);
    case SocialAcceptFriendRequest:
    case SocialDeclineFriendRequest:
    case SocialCancelFriendRequest: return read_record<RequestIdVariables>(v);
    case InvitesRedeem:
    case InvitesRevoke: return read_record<CodeVariables>(v);
    case CallsDecline: return read_record<CallIdVariables>(v);
    case ChatMessages: return read_record<ChatMessagesVariables>(v);
    case ChatSendMessage: return read_record<ChatSendMessageVariables>(v);
    case ChatMarkRead: return read_record<ChatMarkReadVariables>(v);
    case ChatSetPrefs: return read_record<ChatSetPrefsVariables>(v);
    case ChatSetTyping: return read_record<ChatSetTypingVariables>(v);
    case SocialFriendRequests: return read_record<SocialFriendRequestsVariables>(v);
    case SocialSendFriendRequest: return read_record<SocialSendFriendRequestVariables>(v);
  }
  // Reached only by a value outside the cases above, which is then held to the form without
  // variables.
  return read_unit(v);
}

}  // namespace boundary
