#include "command_contract.hpp"

#include <map>
#include <string_view>

#include <fmt/format.h>

#include "boundary/events.hpp"
#include "dispatch.hpp"
#include "error_kinds.hpp"
#include "event_payloads.hpp"
#include "records/records.hpp"
#include "shell/plugin_contract.hpp"
#include "shell/shell.hpp"

namespace orvane {

namespace {

std::string_view mode_text(RunMode mode) {
  switch (mode) {
    case RunMode::at_once: return "at_once";
    case RunMode::task: return "task";
    case RunMode::blocking: return "blocking";
  }
  return "task";
}

// A described value, or "json" where the declaration describes none.
void write_shape(records::Shapes& shapes, records::Writer& w, void (*shape)(records::Shapes&)) {
  shapes.push(w);
  if (shape)
    shape(shapes);
  else
    shapes.simple("json");
  shapes.pop();
}

// One argument of a command as the contract lists it; `one_of`: one of the
// arguments marked so must be given.
void write_arg(records::Shapes& shapes, records::Writer& w, std::string_view key, std::string_view kind, bool optional,
               void (*shape)(records::Shapes&), bool one_of = false) {
  w.begin_object();
  w.key("key");
  w.string(key);
  w.key("kind");
  w.string(kind);
  w.key("optional");
  w.boolean(optional);
  w.key("shape");
  write_shape(shapes, w, shape);
  if (one_of) {
    w.key("oneOf");
    w.boolean(true);
  }
  w.end_object();
}

// Every command: those the back end declares, then those the shell answers
// itself.
void write_commands(records::Shapes& shapes, records::Writer& w) {
  w.key("commands");
  w.begin_array();
  for (const Command* command : command_table()) {
    w.begin_object();
    w.key("name");
    w.string(command->name);
    w.key("mode");
    w.string(mode_text(command->mode));
    w.key("args");
    w.begin_array();
    for (const Param& param : command->params) {
      write_arg(shapes, w, param.key, param.kind, param.optional, param.shape);
    }
    w.end_array();
    w.key("answer");
    write_shape(shapes, w, command->answer);
    w.end_object();
  }
  for (const shell::PluginDescription& plugin : shell::plugin_descriptions()) {
    w.begin_object();
    w.key("name");
    w.string(plugin.name);
    w.key("mode");
    w.string("shell");
    w.key("args");
    w.begin_array();
    for (const shell::PluginArg& arg : plugin.args) {
      write_arg(shapes, w, arg.key, "json", arg.optional, arg.shape, arg.one_of);
    }
    w.end_array();
    w.key("answer");
    write_shape(shapes, w, plugin.answer);
    w.end_object();
  }
  w.end_array();
}

// The events in declaration order, then each payload's shape by name.
void write_events(records::Shapes& shapes, records::Writer& w, std::string& faults) {
  std::map<std::string_view, void (*)(records::Shapes&)> payloads;
  for (const EventPayload& p : event_payloads()) {
    if (!payloads.emplace(p.event, p.shape).second) faults += fmt::format("the event {} is listed twice\n", p.event);
  }
  w.key("events");
  w.begin_array();
  for (const EventPayload& p : event_payloads()) w.string(p.event);
  w.end_array();
  w.key("payloads");
  w.begin_object();
  for (const auto& [name, shape] : payloads) {
    w.key(name);
    write_shape(shapes, w, shape);
  }
  w.end_object();
}

void write_error_kinds(records::Writer& w, std::string& faults) {
  std::map<std::string_view, const ErrorKind*> kinds;
  for (const ErrorKind& k : error_kinds()) {
    if (!kinds.emplace(k.kind, &k).second) faults += fmt::format("the error kind {} is listed twice\n", k.kind);
    if (k.texts.empty()) faults += fmt::format("the error kind {} has no text\n", k.kind);
  }
  w.key("errorKinds");
  w.begin_object();
  for (const auto& [name, k] : kinds) {
    w.key(name);
    w.begin_array();
    for (std::string_view text : k->texts) w.string(text);
    w.end_array();
  }
  w.end_object();
}

}  // namespace

std::expected<std::string, std::string> command_contract_json() {
  records::Shapes shapes;
  records::Writer w;
  std::string faults;
  w.begin_object();
  write_commands(shapes, w);
  write_events(shapes, w, faults);
  write_error_kinds(w, faults);
  w.key("records");
  w.begin_object();
  for (const auto& [name, definition] : shapes.definitions()) {
    w.key(name);
    w.raw(definition);
  }
  w.end_object();
  w.end_object();
  for (const std::string& name : shapes.conflicts())
    faults += fmt::format("two different records are named {}: give one another name\n", name);
  if (!faults.empty()) return std::unexpected(faults);
  return w.text();
}

}  // namespace orvane
