/*
 * Lets a page listen for events, stop listening, and emit events to every listener or to one
 * window. Each handler checks its arguments first, then works on the call's listener table or the
 * shell's emit functions, and replies before it returns. The id that event_listen answers is what
 * event_unlisten takes back, along with the event's name. Listening and emitting to a target read
 * that target through the same helper but differ in which results they refuse.
 */
#include <limits>

#include <fmt/format.h>

#include "commands.hpp"
#include "records/shape.hpp"
#include "records/writer.hpp"
#include <records/codec.hpp>

namespace shell::bridge {
namespace {

constexpr std::string_view kEventNameText =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// The event's name, when it is one the page may use.
std::optional<std::string> event_name(const PluginCall& call) {
  auto event = text_member(call.args, "event");
  if (!event || !valid_event_name(*event)) return std::nullopt;
  return event;
}

// `target`: {"kind":"Any"} (also when absent) or {"kind":"Window","label":L}.
struct Target {
  enum class Kind { any, window, unknown, malformed } kind = Kind::any;
  std::string label;
};

// Malformed and unknown are kept apart because the callers treat them differently: event_listen
// refuses both, while event_emit_to refuses only malformed and sends unknown to every listener. A
// window target whose label is missing or not a text counts as unknown.
Target target_of(const records::Object& args) {
  const auto* target = member(args, "target");
  if (!target) return {};
  if (!target->is_object()) return {Target::Kind::unknown, {}};
  const auto* kind = target->find("kind");
  if (kind && !kind->is_string()) return {Target::Kind::malformed, {}};
  // A missing kind matches neither word below and so ends as unknown, unlike a missing target,
  // which is Any.
  const std::string_view word = kind ? std::string_view(kind->as_string()) : std::string_view();
  if (word == "Any") return {};
  if (word == "Window")
    if (auto label = text_member(target->as_object(), "label")) return {Target::Kind::window, *label};
  return {Target::Kind::unknown, {}};
}

std::string payload_of(const records::Object& args) {
  const auto* payload = member(args, "payload");
  // This is JSON text, so listeners still get a valid payload when none was sent or when it could
  // not be written out.
  if (!payload) return "null";
  auto text = records::to_text(*payload);
  return text ? *text : "null";
}

void event_listen(const PluginCall& call) {
  auto event = event_name(call);
  if (!event) return call.fail(kEventNameText);
  const auto* handler = member(call.args, "handler");
  // The kind is checked before `u` is read, since that member holds the value only for unsigned
  // numbers. A handle such as -1 or 1.5 is refused here.
  if (!handler || !handler->is_number() || handler->as_number().kind != records::Number::Kind::Unsigned)
    return call.fail_arg("listen", "handler", "expected a callback handle");
  PageListener listener;
  listener.event = *event;
  listener.window = std::string(call.window);
  listener.handler = handler->as_number().u;
  auto target = target_of(call.args);
  // Any needs no branch: the listener then keeps the target fields PageListener starts with.
  if (target.kind == Target::Kind::window) {
    listener.any_target = false;
    listener.target_label = std::move(target.label);
  } else if (target.kind != Target::Kind::any) {
    return call.fail_arg("listen", "target", "unknown event target");
  }
  call.ok(records::Value(call.listeners.add(std::move(listener))));
}

void event_unlisten(const PluginCall& call) {
  auto event = text_member(call.args, "event");
  const auto* id = member(call.args, "eventId");
  // Only a fraction or a value that is no number is refused here. An integer that cannot be an id
  // passes and is quietly ignored below, and the page still gets null.
  if (!event || !id || !id->is_number() || id->as_number().kind == records::Number::Kind::Float)
    return call.fail_arg("unlisten", "eventId", "expected a listener id");
  // Listener ids are positive ints: another number names none of them.
  const auto& n = id->as_number();
  // The range is compared in 64 bits before the cast. Without that, 4294967297 would shrink to 1
  // and could remove a listener the page never named.
  if (n.kind == records::Number::Kind::Unsigned && n.u <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
    call.listeners.remove(static_cast<int>(n.u), *event);
  call.ok_null();
}

// The events only the desktop raises; the page may listen to them.
std::optional<std::string> desktop_only(const std::string& event) {
  if (event != kDeepLinkEvent) return std::nullopt;
  return fmt::format("Event {} comes from the desktop only", event);
}

void event_emit(const PluginCall& call) {
  auto event = event_name(call);
  if (!event) return call.fail(kEventNameText);
  // Checked before the shell is asked to emit, so a page cannot raise kDeepLinkEvent through this
  // command; event_emit_to makes the same check.
  if (auto refused = desktop_only(*event)) return call.fail(*refused);
  call.shell.emit(*event, payload_of(call.args));
  call.ok_null();
}

// Any target but a window's reaches every listener.
void event_emit_to(const PluginCall& call) {
  auto event = event_name(call);
  if (!event) return call.fail(kEventNameText);
  if (auto refused = desktop_only(*event)) return call.fail(*refused);
  auto target = target_of(call.args);
  if (target.kind == Target::Kind::malformed) return call.fail_arg("emit_to", "target", "unknown event target");
  // The label is used only for a window target; Any and unknown both take the broadcast below.
  if (target.kind == Target::Kind::window)
    call.shell.emit_to(target.label, *event, payload_of(call.args));
  else
    call.shell.emit(*event, payload_of(call.args));
  call.ok_null();
}

// {"kind":"Any"} or {"kind":"Window","label":...}: what target_of takes
// (left out, it is Any; null or another kind is refused).
void listen_target(records::Shapes& s) {
  // The union's frame is written straight to the writer while its two objects go through Shapes.
  // Both feed the same output, so each begin must be closed in order. The result has the form
  // {"type":"union","of":[...]}, with the Any object first and the Window object second.
  records::Writer& w = s.out();
  w.begin_object();
  w.key("type");
  w.string("union");
  w.key("of");
  w.begin_array();
  s.begin_object();
  s.field("kind", false, "always", [](records::Shapes& k) { k.literal("Any"); });
  s.end_object();
  s.begin_object();
  s.field("kind", false, "always", [](records::Shapes& k) { k.literal("Window"); });
  s.field("label", false, "always", shapes::text);
  s.end_object();
  w.end_array();
  w.end_object();
}

constexpr PluginArg kListen[] = {
    {"event", false, shapes::text}, {"target", true, listen_target}, {"handler", false, shapes::number}};
constexpr PluginArg kUnlisten[] = {{"event", false, shapes::text}, {"eventId", false, shapes::number}};
constexpr PluginArg kEmit[] = {{"event", false, shapes::text}, {"payload", true, shapes::json}};
// The target is described as free JSON, not with listen_target, in line with event_emit_to, which
// accepts kinds that event_listen refuses.
constexpr PluginArg kEmitTo[] = {
    {"target", true, shapes::json}, {"event", false, shapes::text}, {"payload", true, shapes::json}};

constexpr PluginCommand kEventCommands[] = {
    {"event|listen", event_listen, kListen, shapes::number},
    {"event|unlisten", event_unlisten, kUnlisten, shapes::null},
    {"event|emit", event_emit, kEmit, shapes::null},
    {"event|emit_to", event_emit_to, kEmitTo, shapes::null},
};

}  // namespace

std::span<const PluginCommand> event_commands() { return kEventCommands; }

}  // namespace shell::bridge
