/*
 * Checks that a chat, instance or call target names what it must, giving nullopt when it does and
 * otherwise a fixed text saying which field to set. The texts are string literals, so the returned
 * views outlive the target.
 */
#include "orvane-ipc/targets.hpp"

#include <algorithm>

#include "records/utf8.hpp"

namespace orvane_ipc {

namespace {

bool is_set(const std::optional<std::string>& v) { return v && !records::trim_white_space(*v).empty(); }

}  // namespace

std::optional<std::string_view> ChatTarget::validate(const ChatTarget& target) {
  const bool conversation = is_set(target.conversation_id), user = is_set(target.user_id);
  if (!conversation && !user) return "set conversationId or userId";
  if (conversation && user) return "set conversationId or userId, not both";
  return std::nullopt;
}

std::optional<std::string_view> InstanceTarget::validate(const InstanceTarget& target) {
  if (records::trim_white_space(target.instance_id).empty()) return "set instanceId";
  return std::nullopt;
}

std::optional<std::string_view> CallTarget::validate(const CallTarget& target) {
  const std::string& id = target.call_id;
  const bool digits = std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Only characters and length are tested, no number is parsed: "007" passes, "+7" and 21 digits
  // do not.
  if (id.empty() || id.size() > 20 || !digits) return "set callId to a call id";
  return std::nullopt;
}

}  // namespace orvane_ipc
