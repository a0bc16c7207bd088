/*
 * Decides whether a command is answered by a script, by a harness error or by its real body.
 * wrap() puts handle() in front of the real handler; handle() searches the scripts that script()
 * stored and parks held answers until release() sends them. Under strict mode a command no script
 * answers must be in the real set, which starts from a default list and grows through make_real().
 * The methods that take input lines return an error text, or nothing on success. State is shared
 * without a lock, so calls belong on one event loop.
 */
#include "scripted_commands.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "dispatch.hpp"

namespace invoke {

namespace {

std::string text_of(const records::Value& v) {
  auto t = records::to_text(v);
  return t ? *t : std::string("null");
}

}  // namespace

// Recurses through objects only, so extra members are allowed at every depth: {"a":{"b":1}}
// matches {"a":{"b":1,"c":2}}. Arrays must be equal as a whole: [1] does not match [1,2]. An empty
// match accepts any object, but nothing that is not an object.
bool contains_partial(const records::Value& value, const records::Value& match) {
  if (!match.is_object()) return value == match;
  if (!value.is_object()) return false;
  for (const auto& m : match.as_object().members()) {
    const records::Value* v = value.find(m.key);
    if (!v || !contains_partial(*v, m.value)) return false;
  }
  return true;
}

// The views point at string literals, so they stay valid for the whole run. The list matters only
// under strict mode.
const std::vector<std::string_view>& ScriptedCommands::real_by_default() {
  static const std::vector<std::string_view> names = {
      // shell commands
      "call_take_link", "kpm_take_link", "chat_reconnect", "chat_show_in_game", "game_session_attached", "check_tool",
      "get_config", "restart_app", "kpm_cli_key_status", "store_kpm_cli_key",
      // sign-in and the account
      "current_session", "fetch_profile", "begin_login", "cancel_login", "logout", "reveal_credential",
      "create_api_key", "list_api_keys", "revoke_api_key",
      // the launcher's own update
      "check_self_update", "download_self_update", "apply_self_update"};
  return names;
}

ScriptedCommands::ScriptedCommands(orvane::CommandParts parts, bool strict)
    : parts_(std::move(parts)), strict_(strict), real_(real_by_default().begin(), real_by_default().end()) {}

// Every check comes before the first change to the stored scripts, so a refused line leaves them
// as they were.
std::optional<std::string> ScriptedCommands::script(const records::Value& line) {
  if (!line.is_object()) return "a script is an object";
  // Drops the scripts alone: calls already held still wait for their release, and names made real
  // stay real.
  if (const auto* reset = line.find("reset"); reset && reset->is_bool() && reset->as_bool()) {
    scripts_.clear();
    return std::nullopt;
  }
  const auto* cmd = line.find("cmd");
  if (!cmd || !cmd->is_string()) return "a script names its command in \"cmd\"";
  if (!orvane::find_command(cmd->as_string()))
    return fmt::format("{} is not a command of the launcher", cmd->as_string());
  const auto* ok = line.find("ok");
  const auto* err = line.find("err");
  // The two tests are equal when both members are given or neither is, and both cases are refused.
  if ((ok == nullptr) == (err == nullptr)) return "a script gives exactly one of \"ok\" and \"err\"";
  records::Value match = records::Object{};
  if (const auto* m = line.find("match")) {
    if (!m->is_object()) return "a script's \"match\" is an object";
    match = *m;
  }
  const auto* hold = line.find("hold");
  Answer answer{ok != nullptr, text_of(ok ? *ok : *err), hold && hold->is_bool() && hold->as_bool()};
  // Answers queue only when the matches are equal, not when one contains the other. A script that
  // gains an answer keeps its place, so it does not become the newest.
  auto same = std::find_if(scripts_.begin(), scripts_.end(),
                           [&](const Script& s) { return s.cmd == cmd->as_string() && s.match == match; });
  if (same != scripts_.end())
    same->answers.push_back(std::move(answer));
  else
    scripts_.push_back({cmd->as_string(), std::move(match), {std::move(answer)}, 0});
  return std::nullopt;
}

std::optional<std::string> ScriptedCommands::release(const records::Value& line) {
  const auto* cmd = line.find("cmd");
  if (!cmd || !cmd->is_string()) return "a release names its command in \"cmd\"";
  records::Value match = records::Object{};
  if (const auto* m = line.find("match")) match = *m;
  std::vector<Held> keep;
  std::vector<Held> go;
  for (auto& h : held_)
    (h.cmd == cmd->as_string() && contains_partial(h.args, match) ? go : keep).push_back(std::move(h));
  // The list is replaced before any answer is sent, so code run by an answer can read or extend it
  // without disturbing the loop below.
  held_ = std::move(keep);
  for (auto& h : go) h.responder.answer(std::move(h.reply));
  return std::nullopt;
}

// Names are added as they are checked, so those ahead of an unknown name stay real even though the
// line is reported as an error.
std::optional<std::string> ScriptedCommands::make_real(const records::Value& line) {
  std::vector<std::string> names;
  if (line.is_string()) names.push_back(line.as_string());
  if (line.is_array())
    for (const auto& n : line.as_array())
      if (n.is_string()) names.push_back(n.as_string());
  if (names.empty()) return "\"real\" names a command or a list of them";
  for (auto& n : names) {
    if (!orvane::find_command(n)) return fmt::format("{} is not a command of the launcher", n);
    real_.insert(std::move(n));
  }
  return std::nullopt;
}

// handle() takes both by constant reference, so they are still whole when it declines and they are
// moved into the real handler.
shell::CommandHandler ScriptedCommands::wrap(shell::CommandHandler real) {
  return [this, real = std::move(real)](shell::CommandRequest request, shell::Responder responder) {
    return handle(request, responder) || real(std::move(request), std::move(responder));
  };
}

// True when the harness answered the request itself.
bool ScriptedCommands::handle(const shell::CommandRequest& request, const shell::Responder& responder) {
  const orvane::Command* spec = orvane::find_command(request.name);
  if (!spec) return false;  // the dispatcher's own "not found"
  // Asked apart from the matching below, so the argument check also runs when no script's match
  // fits.
  const bool scripted =
      std::any_of(scripts_.begin(), scripts_.end(), [&](const Script& s) { return s.cmd == request.name; });
  if (scripted) {
    // A mistyped call fails as it would for real.
    if (auto error = orvane::argument_error(parts_, *spec, request.args_json)) {
      // Returns before an answer is chosen, so a mistyped call uses up none of the queue.
      responder.fail(*error);
      return true;
    }
    records::Value args = records::Object{};
    if (auto parsed = records::parse(request.args_json); parsed && parsed->is_object()) args = std::move(*parsed);
    // The newest script whose match the arguments contain answers.
    for (auto it = scripts_.rbegin(); it != scripts_.rend(); ++it) {
      if (it->cmd != request.name || !contains_partial(args, it->match)) continue;
      // With answers A and B, calls one to three see next at 0, 1 and 2 and get A, B and B. The
      // subtraction cannot wrap, because script() creates each script with one answer.
      const std::size_t i = std::min(it->next, it->answers.size() - 1);
      // Stops at the queue's length, so an answer added after the last one was used is the next to
      // be given.
      if (it->next < it->answers.size()) ++it->next;
      const Answer& a = it->answers[i];
      auto reply = a.ok ? shell::CommandReply::result(a.json) : shell::CommandReply::error_value(a.json);
      // A held call stores its finished reply, so a later reset of the scripts does not change
      // what release() sends.
      if (a.hold)
        held_.push_back({request.name, std::move(args), std::move(reply), responder});
      else
        responder.answer(std::move(reply));
      return true;
    }
  }
  // Also reached when the command has scripts but none matched these arguments; without strict
  // mode such a call goes to the real body.
  if (strict_ && !real_.contains(request.name)) {
    responder.fail(fmt::format("harness: {} is neither real nor scripted", request.name));
    return true;
  }
  return false;
}

}  // namespace invoke
