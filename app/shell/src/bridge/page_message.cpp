// The page's messages: the envelope, then the road to the application's
// dispatcher or, past the permission check, to a plugin's handler.
#include <expected>

#include <fmt/format.h>

#include "json_text.hpp"
#include "plugin_call.hpp"
#include "shell_core.hpp"
#include <records/codec.hpp>

namespace shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Arguments nest at most as deep as the application's reader takes them.
constexpr int kMessageDepth = 128;

using Reply = std::function<void(std::string reply_json)>;
using Later = std::function<void(CommandReply)>;

std::string wrap_reply(const CommandReply& r) {
  // The answer is embedded as JSON text; refuse what would break the page's parse.
  if (!is_json_text(r.json)) return R"({"err":"the command's answer is not valid JSON"})";
  return fmt::format("{{\"{}\":{}}}", r.ok ? "ok" : "err", r.json);
}

struct Envelope {
  std::string cmd;
  records::Object args;  // empty when absent or null
  // The arguments as sent, a repeated name inside them kept for the
  // application's record readers to refuse.
  std::string args_as_sent = "{}";
};

// The arguments object as sent: a name repeated at its top takes the later
// value, as everywhere; one repeated inside an argument is kept.
std::string args_keeping_inner_repeats(std::string_view message) {
  auto kept = records::parse_keeping_repeats(message, kMessageDepth);
  const records::Value* sent = kept ? kept->as_object().find_last("args") : nullptr;
  if (!sent || !sent->is_object()) return "{}";
  records::Object top;
  for (const records::Member& m : sent->as_object().members()) top.set(m.key, m.value);
  auto text = records::to_text(records::Value(std::move(top)));
  return text ? std::move(*text) : std::string("{}");
}

// {"cmd": name, "args": {...}}
std::expected<Envelope, std::string> read_envelope(std::string_view message) {
  auto parsed = records::parse(message, kMessageDepth);
  const records::Value* cmd = parsed ? parsed->find("cmd") : nullptr;
  if (!cmd || !cmd->is_string()) return std::unexpected(std::string("invalid bridge message"));
  Envelope envelope{cmd->as_string(), {}};
  if (const auto* args = parsed->find("args"); args && !args->is_null()) {
    if (!args->is_object()) return std::unexpected(fmt::format("command {} expects an arguments object", envelope.cmd));
    envelope.args = args->as_object();
    envelope.args_as_sent = args_keeping_inner_repeats(message);
  }
  return envelope;
}

void to_application(const CommandHandler& dispatcher, std::string_view label, Envelope envelope, const Reply& reply,
                    Later later) {
  if (dispatcher && dispatcher(CommandRequest{envelope.cmd, std::move(envelope.args_as_sent), std::string(label)},
                               Responder(std::move(later))))
    return;
  reply(wrap_reply(CommandReply::error_text(not_found_text(envelope.cmd))));
}

void to_plugin(Shell& shell, PageListeners& listeners, std::string_view label, const Envelope& envelope,
               const Reply& reply, Later later) {
  auto now = [&](const CommandReply& r) { reply(wrap_reply(r)); };
  const std::string& cmd = envelope.cmd;
  // The opener's permissions are scoped to the URL or path it opens.
  std::optional<std::string> scoped;
  if (cmd == "plugin:opener|open_url") scoped = bridge::text_member(envelope.args, "url");
  if (cmd == "plugin:opener|open_path") scoped = bridge::text_member(envelope.args, "path");
  if (shell.context().permissions.check(label, cmd, scoped) != AclDecision::allowed)
    return now(CommandReply::error_text(not_allowed_text(cmd)));
  const auto* command = bridge::find_plugin_command(std::string_view(cmd).substr(kPluginPrefix.size()));
  // Granted but not carried by this shell.
  if (!command) return now(CommandReply::error_text(not_found_text(cmd)));
  command->run(bridge::PluginCall{shell, listeners, label, cmd, envelope.args, now, std::move(later)});
}

}  // namespace

void Shell::handle_page_message(std::string_view label, std::string_view message, Reply reply) {
  auto envelope = read_envelope(message);
  if (!envelope) return reply(wrap_reply(CommandReply::error_text(envelope.error())));
  // Answers that come later go back on the event loop, and only while the shell lives.
  auto later = [to_shell = poster(), reply](CommandReply r) {
    to_shell([reply, r = std::move(r)](Shell&) { reply(wrap_reply(r)); });
  };
  if (envelope->cmd.starts_with(kPluginPrefix))
    return to_plugin(*this, core_->listeners, label, *envelope, reply, later);
  CommandHandler dispatcher;
  {
    std::lock_guard lock(core_->mutex);
    dispatcher = core_->dispatcher;
  }
  to_application(dispatcher, label, std::move(*envelope), reply, later);
}

}  // namespace shell
