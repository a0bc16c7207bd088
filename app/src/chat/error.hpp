#pragma once
// The error of chat_request: a code the page interprets, the service's
// machine-readable reason when it gave one, and a text for people.

#include <optional>
#include <string>
#include <string_view>

#include "records/records.hpp"

namespace orvane::chat {

namespace codes {
inline constexpr std::string_view unavailable = "UNAVAILABLE";
inline constexpr std::string_view not_signed_in = "NOT_SIGNED_IN";
inline constexpr std::string_view bad_user_input = "BAD_USER_INPUT";
inline constexpr std::string_view unauthenticated = "UNAUTHENTICATED";
inline constexpr std::string_view other = "OTHER";
}  // namespace codes

// The answer when no chat address is configured for this launcher: nothing
// failed to connect. The page tells it by this code and message.
inline constexpr std::string_view not_set_up_code = codes::unavailable;
inline constexpr std::string_view not_set_up_message = "chat is not available on this endpoint";

struct ChatError {
  std::string code;
  std::optional<std::string> reason;
  std::string message;

  // A code and message of our own, without a reason.
  static ChatError make(std::string_view code, std::string message);
  // From one element of a reply's "errors": extensions.code (else "OTHER"),
  // extensions.reason, and its message (else "the request was refused");
  // members of other types count as absent.
  static ChatError from_graphql(const records::Value& error);

  // {"code":...,"message":...,"reason":...}, the reason null when absent.
  std::string json() const;

  friend bool operator==(const ChatError&, const ChatError&) = default;
};

}  // namespace orvane::chat
