#pragma once
// One call of a shell plugin's command from the page, as its handler sees it.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "page_listeners.hpp"
#include "shell/plugin_contract.hpp"
#include "shell/shell.hpp"
#include <records/value.hpp>

namespace shell::bridge {

struct PluginCall {
  Shell& shell;
  PageListeners& listeners;
  std::string_view window;   // the calling window's label
  std::string_view command;  // with its prefix: "plugin:window|show"
  const records::Object& args;
  // The reply now, on the event loop.
  std::function<void(const CommandReply&)> reply;
  // A reply that comes later, from any thread: delivered on the event loop
  // while the shell lives.
  std::function<void(CommandReply)> reply_later;

  void ok(const records::Value& value) const;
  void ok_null() const { reply(CommandReply::result("null")); }
  void fail(std::string_view text) const { reply(CommandReply::error_text(text)); }
  // "invalid args `key` for command `name`: why".
  void fail_arg(std::string_view name, std::string_view key, std::string_view why) const;
};

using PluginHandler = void (*)(const PluginCall&);

struct PluginCommand {
  std::string_view name;  // without the prefix: "window|show"
  PluginHandler run;
  // What the page passes and gets back, for the page's contract.
  std::span<const PluginArg> args = {};
  ShapeFn answer = nullptr;
};

// The answers and arguments the plugins' tables describe.
namespace shapes {
void null(records::Shapes& s);
void boolean(records::Shapes& s);
void text(records::Shapes& s);
void texts(records::Shapes& s);
void number(records::Shapes& s);
void json(records::Shapes& s);
// A text, a list of texts, or null.
void chosen_paths(records::Shapes& s);
// A list of texts, or null.
void texts_or_null(records::Shapes& s);
}  // namespace shapes

// Every command the shell's plugins carry; a name granted but not here is
// answered "Command ... not found".
const PluginCommand* find_plugin_command(std::string_view name);

// Lenient readers of the page's arguments, as the plugins have always read
// them: a member of another type reads as absent.
const records::Value* member(const records::Object& object, std::string_view key);
std::optional<std::string> text_member(const records::Object& object, std::string_view key);
// The member when it is an object, else nothing.
const records::Object* object_member(const records::Object& object, std::string_view key);

}  // namespace shell::bridge
