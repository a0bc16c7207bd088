#pragma once
// The small target records that methods and notices to peers share, with
// their validation rules. Each validate gives the broken rule's text, or none.

#include <optional>
#include <string>
#include <string_view>

#include "records/records.hpp"

namespace orvane_ipc {

// A chat to open: a conversation or a user, exactly one of them.
struct ChatTarget {
  std::optional<std::string> conversation_id;
  std::optional<std::string> user_id;
  friend bool operator==(const ChatTarget&, const ChatTarget&) = default;

  static std::optional<std::string_view> validate(const ChatTarget& target);
};

// An instance to join; the label is shown only.
struct InstanceTarget {
  std::string instance_id;
  std::optional<std::string> label;
  friend bool operator==(const InstanceTarget&, const InstanceTarget&) = default;

  static std::optional<std::string_view> validate(const InstanceTarget& target);
};

// A call to answer.
struct CallTarget {
  std::string call_id;
  friend bool operator==(const CallTarget&, const CallTarget&) = default;

  static std::optional<std::string_view> validate(const CallTarget& target);
};

}  // namespace orvane_ipc

namespace records {

template <>
struct Codec<orvane_ipc::ChatTarget> : Record<orvane_ipc::ChatTarget> {
  using T = orvane_ipc::ChatTarget;
  static constexpr std::string_view name = "ChatTarget";
  static constexpr auto fields = std::tuple(field<&T::conversation_id>("conversationId").optional().omit_if_absent(),
                                            field<&T::user_id>("userId").optional().omit_if_absent());
};

template <>
struct Codec<orvane_ipc::InstanceTarget> : Record<orvane_ipc::InstanceTarget> {
  using T = orvane_ipc::InstanceTarget;
  static constexpr std::string_view name = "InstanceTarget";
  static constexpr auto fields =
      std::tuple(field<&T::instance_id>("instanceId"), field<&T::label>("label").optional().omit_if_absent());
};

template <>
struct Codec<orvane_ipc::CallTarget> : Record<orvane_ipc::CallTarget> {
  using T = orvane_ipc::CallTarget;
  static constexpr std::string_view name = "CallTarget";
  static constexpr auto fields = std::tuple(field<&T::call_id>("callId"));
};

}  // namespace records
