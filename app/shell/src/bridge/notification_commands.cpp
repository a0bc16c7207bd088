#include "commands.hpp"
#include "records/shape.hpp"

namespace shell::bridge {
namespace {

void notification_is_permission_granted(const PluginCall& call) { call.ok(records::Value(true)); }
void notification_permission_granted(const PluginCall& call) { call.ok(records::Value("granted")); }

// The notice is in `options`, or in the arguments themselves when that is absent.
void notification_notify(const PluginCall& call) {
  static const records::Object none;
  const auto* given = member(call.args, "options");
  const records::Object& o = !given ? call.args : given->is_object() ? given->as_object() : none;
  auto title = text_member(o, "title");
  if (!title) return call.fail_arg("notify", "title", "expected a text");
  call.shell.show_notification(std::move(*title), text_member(o, "body"),
                               [later = call.reply_later](std::expected<void, std::string> shown) {
                                 later(shown ? CommandReply::result("null") : CommandReply::error_text(shown.error()));
                               });
}

// {title, body?}: a notice needs its title.
void notice(records::Shapes& s) {
  s.begin_object();
  s.field("title", false, "always", shapes::text);
  s.field("body", true, "maybe", shapes::text);
  s.end_object();
}

// The notice in `options`; the arguments themselves stand for it when it is
// absent, so one of `options` and `title` is needed.
constexpr PluginArg kNotice[] = {
    {"options", true, notice, true}, {"title", true, shapes::text, true}, {"body", true, shapes::text}};

constexpr PluginCommand kNotificationCommands[] = {
    {"notification|is_permission_granted", notification_is_permission_granted, {}, shapes::boolean},
    {"notification|request_permission", notification_permission_granted, {}, shapes::text},
    {"notification|permission_state", notification_permission_granted, {}, shapes::text},
    {"notification|check_permissions", notification_permission_granted, {}, shapes::text},
    {"notification|notify", notification_notify, kNotice, shapes::null},
    {"notification|show", notification_notify, kNotice, shapes::null},
};

}  // namespace

std::span<const PluginCommand> notification_commands() { return kNotificationCommands; }

}  // namespace shell::bridge
