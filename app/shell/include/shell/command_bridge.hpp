#pragma once
// The page's side of the shell: its commands come in, events go out.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace shell {

// One command request as the shell hands it to the application's dispatcher.
struct CommandRequest {
  std::string name;       // matched byte for byte by the dispatcher
  std::string args_json;  // one JSON object, camelCase keys
  std::string window;     // label of the calling window
};

// A command's answer: a JSON value, either the result or the error value
// (in practice a JSON string with the error's message).
struct CommandReply {
  bool ok = true;
  std::string json;

  static CommandReply result(std::string json) { return {true, std::move(json)}; }
  static CommandReply error_value(std::string json) { return {false, std::move(json)}; }
  static CommandReply error_text(std::string_view message);
};

// The one-shot answer channel of a request. Callable from any thread; the
// first answer wins and later ones are ignored. Dropping it unanswered leaves
// the page's call pending (the restart command relies on that).
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::function<void(CommandReply)> deliver);
  void answer(CommandReply reply) const;
  void ok(std::string json) const { answer(CommandReply::result(std::move(json))); }
  void fail(std::string_view message) const { answer(CommandReply::error_text(message)); }
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The application's dispatcher: takes the request and answers it later
// through the responder, or returns false when it does not know the name
// (the shell then answers "Command {name} not found"). Called on the
// event-loop thread; it must not block.
using CommandHandler = std::function<bool(CommandRequest, Responder)>;

std::string not_found_text(std::string_view name);    // "Command {name} not found"
std::string not_allowed_text(std::string_view name);  // "Command {name} not allowed by ACL"

// JSON text of a string value, for answers built without a JSON library. A
// byte that is not UTF-8 shows as U+FFFD.
std::string json_quote(std::string_view text);

// An event's payload as it goes into the page: one JSON value in UTF-8. The
// shell places it in the script it runs in the page as it is, so nothing
// else may reach there; a JSON text is a script expression as well.
class JsonText {
 public:
  // Text a JSON writer produced whole (records::Writer, which escapes every
  // string it writes): forwarded without reading its structure again. Its
  // strings carry the caller's bytes, so text that is not UTF-8 is null.
  static JsonText written(std::string text);
  // Text of any origin, read once: anything but one JSON value is null.
  static JsonText checked(std::string text);

  const std::string& text() const { return text_; }

 private:
  explicit JsonText(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Commands from the page and events to it.
class CommandBridge {
 public:
  virtual ~CommandBridge() = default;

  // The dispatcher for every command of the page without the "plugin:" prefix.
  virtual void set_command_handler(CommandHandler handler) = 0;

  // Events to the page: `emit` reaches every listener of the event, `emit_to`
  // the listeners of one window and those listening on any target. Callable
  // from any thread.
  virtual void emit(std::string_view event, JsonText payload) = 0;
  virtual void emit_to(std::string_view window, std::string_view event, JsonText payload) = 0;
  // A payload of text from elsewhere, read once (JsonText::checked).
  void emit(std::string_view event, std::string payload_json = "null") {
    emit(event, JsonText::checked(std::move(payload_json)));
  }
  void emit_to(std::string_view window, std::string_view event, std::string payload_json = "null") {
    emit_to(window, event, JsonText::checked(std::move(payload_json)));
  }
  // Native listeners (the back end's own, e.g. for deep links). Returns an id.
  virtual int listen_native(std::string event, std::function<void(const std::string& payload_json)> fn) = 0;
  virtual void unlisten_native(int id) = 0;
};

}  // namespace shell
