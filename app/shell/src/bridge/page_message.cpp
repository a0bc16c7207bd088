// The page's messages: the envelope, the permission check, and the road to
// the application's dispatcher or to a plugin's handler.
#include <fmt/format.h>
#include <records/codec.hpp>

#include "../json_text.hpp"
#include "../shell_core.hpp"
#include "plugin_call.hpp"

namespace shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Arguments nest at most as deep as the application's reader takes them.
constexpr int kMessageDepth = 128;

std::string wrap_reply(const CommandReply& r) {
  // The answer is embedded as JSON text; refuse what would break the page's parse.
  if (!is_json_text(r.json)) return R"({"err":"the command's answer is not valid JSON"})";
  return fmt::format("{{\"{}\":{}}}", r.ok ? "ok" : "err", r.json);
}

}  // namespace

void Shell::handle_page_message(std::string_view label, std::string_view message,
                                std::function<void(std::string)> reply) {
  auto refuse = [&](std::string_view text) { reply(wrap_reply(CommandReply::error_text(text))); };
  auto parsed = records::parse(message, kMessageDepth);
  const records::Value* cmd_value = parsed ? parsed->find("cmd") : nullptr;
  if (!cmd_value || !cmd_value->is_string()) return refuse("invalid bridge message");
  const std::string& cmd = cmd_value->as_string();
  records::Object args;
  if (const auto* given = parsed->find("args"); given && !given->is_null()) {
    if (!given->is_object()) return refuse(fmt::format("command {} expects an arguments object", cmd));
    args = given->as_object();
  }

  // Answers that come later go back on the event loop, and only while the shell lives.
  auto later = [to_shell = poster(), reply](CommandReply r) {
    to_shell([reply, r = std::move(r)](Shell&) { reply(wrap_reply(r)); });
  };

  if (!cmd.starts_with(kPluginPrefix)) {
    CommandHandler dispatcher;
    {
      std::lock_guard lock(core_->mutex);
      dispatcher = core_->dispatcher;
    }
    auto args_json = records::to_text(records::Value(std::move(args)));
    if (!dispatcher || !dispatcher(CommandRequest{cmd, *args_json, std::string(label)}, Responder(later)))
      refuse(not_found_text(cmd));
    return;
  }

  // The opener's permissions are scoped to the URL or path it opens.
  std::optional<std::string> scoped;
  if (cmd == "plugin:opener|open_url") scoped = bridge::text_member(args, "url");
  if (cmd == "plugin:opener|open_path") scoped = bridge::text_member(args, "path");
  if (core_->context.permissions.check(label, cmd, scoped) != AclDecision::allowed)
    return refuse(not_allowed_text(cmd));

  const auto* command = bridge::find_plugin_command(std::string_view(cmd).substr(kPluginPrefix.size()));
  // Granted but not carried by this shell.
  if (!command) return refuse(not_found_text(cmd));
  command->run(bridge::PluginCall{*this, core_->listeners, label, cmd, args,
                                  [&](const CommandReply& r) { reply(wrap_reply(r)); }, later});
}

}  // namespace shell
