#pragma once
// What a command's body needs: the call with its injected state and checked
// arguments, the two body shapes, and the reply helpers. Each module lists
// its bodies as `CommandBody` entries in its own `commands.cpp`.

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/records.hpp"
#include "shell/shell.hpp"

namespace runtime {
class Runtime;
}

namespace orvane {

struct AppState;
struct CommandSpec;  // dispatch.hpp
namespace chat {
class ChatHub;
}
namespace self_update {
struct SelfUpdateState;
}

// One command in flight: its injected state and its (already checked) arguments.
struct Call {
  shell::Shell& app;
  const CommandSpec& spec;
  records::Object args;
  std::shared_ptr<AppState> state;
  std::shared_ptr<chat::ChatHub> hub;
  std::shared_ptr<self_update::SelfUpdateState> su;
  // The dispatcher's runtime; a hand-built call with a state runs on the state's.
  runtime::Runtime* rt = nullptr;

  runtime::Runtime& runtime() const;

  const records::Value* arg(std::string_view key) const { return args.find(key); }
  // A parameter as its kind's type; the dispatcher has already checked it, so
  // an absent optional key reads as none.
  template <class T>
  T get(std::string_view key) const {
    const records::Value* v = arg(key);
    if (!v) return T{};
    auto r = records::from_value<T>(*v);
    return r ? std::move(*r) : T{};
  }
  std::optional<std::string> opt_text(std::string_view key) const {
    const records::Value* v = arg(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->as_string();
  }
};

// A body answers a reply, or nothing when the command never answers. Task
// commands whose work awaits (network, locks) have an awaiting body instead.
using Body = std::optional<shell::CommandReply> (*)(Call&);
using AwaitingBody = boost::asio::awaitable<std::optional<shell::CommandReply>> (*)(Call&);

// One command's body. A task command with an awaiting body runs it on the
// runtime; otherwise `body` runs at once, as a task, or on the blocking pool,
// as the command's run mode says.
struct CommandBody {
  std::string_view name;
  Body body = nullptr;
  AwaitingBody awaiting = nullptr;
};

shell::CommandReply json_reply(std::string json);

template <class T>
shell::CommandReply record_reply(const T& v) {
  auto text = records::to_text(v);
  if (!text) return shell::CommandReply::error_text(text.error().message());
  return json_reply(std::move(*text));
}

template <class T>
shell::CommandReply reply_of(const std::expected<T, std::string>& result) {
  if (!result) return shell::CommandReply::error_text(result.error());
  return record_reply(*result);
}

// "invalid args `{key}` for command `{name}`: {detail}"
std::string invalid_args(std::string_view name, std::string_view key, std::string_view detail);

}  // namespace orvane
