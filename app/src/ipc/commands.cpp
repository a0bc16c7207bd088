#include "ipc/commands.hpp"

#include "app_state.hpp"
#include "boundary/ipc_records.hpp"
#include "ipc/sessions.hpp"
#include "records/utf8.hpp"

namespace orvane::ipc {

namespace {

// Blank ids (Unicode white space only) count as absent.
std::optional<std::string> non_blank(std::optional<std::string> v) {
  if (!v || records::trim_white_space(*v).empty()) return std::nullopt;
  return v;
}

std::optional<shell::CommandReply> chat_show_in_game(Call& call) {
  boundary::ChatTarget target;
  target.conversation_id = non_blank(call.opt_text("conversationId"));
  target.user_id = non_blank(call.opt_text("userId"));
  if (!target.conversation_id && !target.user_id) return shell::CommandReply::error_text("set conversationId or userId");
  if (target.conversation_id && target.user_id)
    return shell::CommandReply::error_text("set conversationId or userId, not both");
  auto state = call.app.state<AppState>();
  const bool shown = state && state->ipc_sessions && state->ipc_sessions->show_chat(target);
  return json_reply(shown ? "true" : "false");
}

std::optional<shell::CommandReply> game_session_attached(Call& call) {
  auto state = call.app.state<AppState>();
  const bool attached = state && state->ipc_sessions && state->ipc_sessions->has_launched_game();
  return json_reply(attached ? "true" : "false");
}

constexpr CommandBody bodies[] = {
    {"chat_show_in_game", &chat_show_in_game},
    {"game_session_attached", &game_session_attached},
};

}  // namespace

std::span<const CommandBody> commands() { return bodies; }

}  // namespace orvane::ipc
