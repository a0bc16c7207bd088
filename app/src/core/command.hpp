#pragma once
// A command of the page, declared once in the module that answers it: its
// name, run mode, injected values and typed page parameters, bound to its
// body. The body takes the call and its arguments already decoded, in the
// order the declaration lists them; the dispatcher checks them before:
//
//   command<&launch_game>("launch_game", Section::games, RunMode::task, inject_handle | inject_app_state,
//                         param<std::string>("gameId"), param<boundary::LaunchRequest>("req"))
//
// A parameter's kind, check and decoding come from its type (ParamKind); a
// std::optional parameter may be left out, as may a records::Value (any
// JSON, null when absent). A body answers a reply, a record, an
// `std::expected<T, E>` (E: the text itself, or a typed error whose
// message() is the text: core/error.hpp) or nothing (null), or an awaitable
// of one of them. The contract describes the answer from the record's codec; a body
// that answers a ready reply names what the reply holds:
//
//   command<&get_settings>("get_settings", ...).answers<boundary::SettingsView>()

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/command_param.hpp"
#include "core/error.hpp"
#include "core/module_parts.hpp"
#include "records/records.hpp"
#include "shell/shell.hpp"

namespace runtime {
class Runtime;
}
namespace platform {
class SingleInstance;
}
namespace logging {
class FileWriterGuard;
}

namespace orvane {

struct AppState;
namespace core {
class EventSink;
}

enum class RunMode {
  at_once,   // runs on the event-loop thread before dispatch returns
  task,      // a task on the runtime
  blocking,  // a task whose work runs on the runtime's blocking pool
};

// The area of the page a command serves; the command list reads in this
// order, then by name.
enum class Section { app, account, games, packages, accelerator, local_programs, chat };

// Injected values, as bits: the update state and AppState here; a module
// that hands its commands a value of its own declares its bit as an
// Injected (chat's hub, self-update's staged update). The dispatcher takes
// them in a fixed order: the staged update, AppState, the hub.
inline constexpr unsigned inject_handle = 1, inject_app_state = 2;

// A value of a module's own that its commands take: `name` is what the
// shell's text calls it when it is missing. The value is a module part of
// the shared state (core/module_parts.hpp); a body takes it with
// call.part<T>().
template <class T>
struct Injected {
  unsigned bit;
  std::string_view name;
  // NOLINTNEXTLINE(google-explicit-constructor): declarations combine bits with |
  constexpr operator unsigned() const { return bit; }
};

// What setup hands the dispatcher: the values it injects, and the parts a
// few bodies use besides. The shared parts live for the whole run; the
// modules' own values are the state's module parts.
struct CommandParts {
  runtime::Runtime* runtime = nullptr;
  std::shared_ptr<AppState> state;
  platform::SingleInstance* instance = nullptr;  // released before a restart
  logging::FileWriterGuard* log_file = nullptr;  // flushed before a restart
};

using Reply = std::optional<shell::CommandReply>;

struct Command;

// One command in flight: its injected values and its checked arguments.
struct Call {
  shell::Shell& app;
  const Command& command;
  records::Object args;
  std::shared_ptr<AppState> state;
  // What setup handed the dispatcher.
  std::shared_ptr<const CommandParts> parts;

  // A module's part of the call's state (else of the one setup handed
  // over); an injected one the dispatcher checked is there. Throws when
  // there is none: a programming error.
  template <class T>
  T& part() const {
    return modules().get<T>();
  }
  // None when the state has no such part (a test's stand-in left out).
  template <class T>
  std::shared_ptr<T> find_part() const {
    return modules().find<T>();
  }

  // The dispatcher's runtime; a hand-built call with a state runs on the state's.
  runtime::Runtime& runtime() const;
  // Where the body's events go: the injected state's, else the one setup
  // handed over.
  core::EventSink& events() const;
  // The module parts of the state events() reads.
  const core::ModuleParts& modules() const;

  // The declaration's parameter at `index`, decoded.
  template <class T>
  T argument(std::size_t index) const;
};

// How a body runs: at once, as a task or on the blocking pool as the run
// mode says, or (when it awaits) as a task on the runtime.
using Body = Reply (*)(Call&);
using AwaitingBody = boost::asio::awaitable<Reply> (*)(Call&);

struct Command {
  std::string_view name;
  Section section = Section::app;
  RunMode mode = RunMode::task;
  unsigned injected = 0;
  std::vector<Param> params;
  Body body = nullptr;
  AwaitingBody awaiting = nullptr;
  // The name the window shell's text gives the injected AppState when it is
  // missing.
  std::string_view state_param = "state";
  // The JSON a success answers, for the page's contract; none: not described.
  void (*answer)(records::Shapes&) = nullptr;

  Command&& state_named(std::string_view name) && {
    state_param = name;
    return std::move(*this);
  }
  // The answer of a body that answers a ready reply: a T as its codec writes
  // it, or null for void.
  template <class T>
  Command&& answers() && {
    if constexpr (std::is_void_v<T>)
      answer = [](records::Shapes& s) { s.simple("null"); };
    else
      answer = &records::shape_of<T>;
    return std::move(*this);
  }
};

template <class T>
T Call::argument(std::size_t index) const {
  return decode_param<T>(args.find(command.params[index].key));
}

// ---- Replies

shell::CommandReply json_reply(std::string json);

template <class T>
shell::CommandReply record_reply(const T& v) {
  auto text = records::to_text(v);
  if (!text) return shell::CommandReply::error_text(text.error().message());
  return json_reply(std::move(*text));
}

template <class T, class E>
shell::CommandReply reply_of(const std::expected<T, E>& result) {
  if (!result) return shell::CommandReply::error_text(core::text_of(result.error()));
  if constexpr (std::is_void_v<T>)
    return json_reply("null");
  else
    return record_reply(*result);
}

namespace detail {

template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

template <class T>
struct Awaited {
  using type = void;
  static constexpr bool awaitable = false;
};
template <class T>
struct Awaited<boost::asio::awaitable<T>> {
  using type = T;
  static constexpr bool awaitable = true;
};

// What a body's result answers.
template <class R>
Reply reply_from(R r) {
  if constexpr (std::is_same_v<R, Reply> || std::is_same_v<R, shell::CommandReply>) {
    return r;
  } else if constexpr (IsExpected<R>::value) {
    return reply_of(r);
  } else {
    return record_reply(r);
  }
}

// What a body's result answers, described for the page's contract; none for
// a ready reply, whose declaration names its answer.
template <class R>
constexpr void (*answer_shape())(records::Shapes&) {
  if constexpr (std::is_void_v<R>) {
    return [](records::Shapes& s) { s.simple("null"); };
  } else if constexpr (std::is_same_v<R, Reply> || std::is_same_v<R, shell::CommandReply>) {
    return nullptr;
  } else if constexpr (IsExpected<R>::value) {
    return answer_shape<typename R::value_type>();
  } else {
    return &records::shape_of<R>;
  }
}

template <class F>
struct Signature;
template <class R, class... Ts>
struct Signature<R (*)(Call&, Ts...)> {
  using Result = R;
  static constexpr std::size_t arity = sizeof...(Ts);
  template <std::size_t I>
  using Arg = std::tuple_element_t<I, std::tuple<Ts...>>;
};

template <auto F, std::size_t... I>
decltype(auto) invoke_body(Call& call, std::index_sequence<I...>) {
  using S = Signature<decltype(F)>;
  return F(call, call.argument<typename S::template Arg<I>>(I)...);
}

template <auto F>
Reply run_now(Call& call) {
  using S = Signature<decltype(F)>;
  if constexpr (std::is_void_v<typename S::Result>) {
    invoke_body<F>(call, std::make_index_sequence<S::arity>());
    return json_reply("null");
  } else {
    return reply_from(invoke_body<F>(call, std::make_index_sequence<S::arity>()));
  }
}

template <auto F>
boost::asio::awaitable<Reply> run_awaiting(Call& call) {
  using S = Signature<decltype(F)>;
  auto work = invoke_body<F>(call, std::make_index_sequence<S::arity>());
  if constexpr (std::is_void_v<typename Awaited<typename S::Result>::type>) {
    co_await std::move(work);
    co_return json_reply("null");
  } else {
    auto result = co_await std::move(work);
    co_return reply_from(std::move(result));
  }
}

template <class S, class... Ts, std::size_t... I>
constexpr bool params_match(std::index_sequence<I...>) {
  return (std::is_same_v<typename S::template Arg<I>, Ts> && ...);
}

// The run mode a declaration gives its body, checked when it is compiled:
// the dispatcher runs a body that awaits as a task, so any other mode would
// name a thread it never runs on.
template <class F>
struct DeclaredMode {
  RunMode mode;
  // NOLINTNEXTLINE(google-explicit-constructor): declarations pass a plain RunMode
  consteval DeclaredMode(RunMode declared) : mode(declared) {
    if (Awaited<typename Signature<F>::Result>::awaitable && declared != RunMode::task)
      throw "a body that awaits runs as a task: declare it RunMode::task";
  }
};

}  // namespace detail

// The declaration of one command answered by `Body`, whose parameters after
// the call are exactly the declared parameters' types.
template <auto BodyFn, class... Ts>
Command command(std::string_view name, Section section, detail::DeclaredMode<decltype(BodyFn)> mode, unsigned injected,
                TypedParam<Ts>... params) {
  using S = detail::Signature<decltype(BodyFn)>;
  static_assert(S::arity == sizeof...(Ts), "the body takes one argument per declared parameter");
  static_assert(detail::params_match<S, Ts...>(std::make_index_sequence<sizeof...(Ts)>()),
                "the body's parameters have the declared types, in order");
  Command c{name, section, mode.mode, injected, {params.param...}, nullptr, nullptr};
  if constexpr (detail::Awaited<typename S::Result>::awaitable) {
    c.awaiting = &detail::run_awaiting<BodyFn>;
    c.answer = detail::answer_shape<typename detail::Awaited<typename S::Result>::type>();
  } else {
    c.body = &detail::run_now<BodyFn>;
    c.answer = detail::answer_shape<typename S::Result>();
  }
  return c;
}

// "invalid args `{key}` for command `{name}`: {detail}"
std::string invalid_args(std::string_view name, std::string_view key, std::string_view detail);

}  // namespace orvane
