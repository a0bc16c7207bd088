/*
 * Finds the command a request names, checks its injected values and arguments, and runs its body
 * in the declared mode. dispatch looks the name up in an index merged from the modules'
 * declarations. An at_once command is prepared and answered before dispatch returns; the others go
 * through run_task, spawned on the runtime's executor. Both paths use prepare, which turns the
 * checked arguments into the Call a body works on. Failures of the checks and exceptions from
 * bodies end as error text for the page.
 */
#include "dispatch.hpp"

#include <algorithm>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "chat/commands.hpp"
#include "command_modules.hpp"
#include "core/app_state.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "self_update/commands.hpp"

namespace orvane {

namespace {

// Every module's declarations, built once at first use: in table order, and
// by name for the lookup.
struct Index {
  // Both lists point at the modules' own declarations, which must therefore outlive this index.
  std::vector<const Command*> table;
  std::vector<const Command*> by_name;
};

// A function-local static is initialised once even when several threads arrive together, and it is
// not changed afterwards, so readers need no lock.
const Index& index() {
  static const Index built = [] {
    Index i;
    for (const CommandList list : command_modules())
      for (const Command& c : list()) i.table.push_back(&c);
    std::stable_sort(i.table.begin(), i.table.end(), [](const Command* x, const Command* y) {
      return x->section != y->section ? x->section < y->section : x->name < y->name;
    });
    i.by_name = i.table;
    std::stable_sort(i.by_name.begin(), i.by_name.end(),
                     [](const Command* x, const Command* y) { return x->name < y->name; });
    return i;
  }();
  return built;
}

std::string not_registered(std::string_view param, std::string_view name) {
  return fmt::format("state `{}` was not registered before command `{}` ran", param, name);
}

// What the checks leave for the call: the arguments by key, and the app state, which stays null
// unless the command asks for it.
struct Checked {
  records::Object args;
  std::shared_ptr<AppState> state;
};

// Four values with one separate bit each add up to 1 + 2 + 4 + 8 = 15. If two of them shared a
// bit, the result would fall short. A further injected value needs a new bit and a new total here.
static_assert((inject_handle | inject_app_state | chat::inject_chat_hub | self_update::inject_self_update) == 15,
              "each injected value has a bit of its own");

// The module value a command takes, missing.
template <class T>
bool missing(const CommandParts& parts, const Command& command, Injected<T> value) {
  // A null app state counts as a missing part, so the caller need not test the state first.
  return (command.injected & value.bit) && !(parts.state && parts.state->find_part<T>());
}

// Takes the injected values, then checks the page parameters in order; the
// first failure is the answer.
std::expected<Checked, std::string> check(const CommandParts& parts, const Command& command,
                                          const std::string& args_json) {
  Checked out;
  if (missing(parts, command, self_update::inject_self_update))
    return std::unexpected(not_registered(self_update::inject_self_update.name, command.name));
  if (command.injected & inject_app_state) {
    out.state = parts.state;
    if (!out.state) return std::unexpected(not_registered(command.state_param, command.name));
  }
  if (missing(parts, command, chat::inject_chat_hub))
    return std::unexpected(not_registered(chat::inject_chat_hub.name, command.name));
  // The shell hands over one JSON object; anything else has no keys. A key
  // repeated at the top takes the later value; inside an argument the
  // repeats are kept, for its record reader: the later value of a name counts,
  // but a key and its second name together, or a repeat in a record that
  // refuses repeats, are refused.
  if (!args_json.empty()) {
    // Text that does not parse, or is not an object, leaves args empty without an error of its
    // own. A command with a required parameter then answers that the key is missing, while one
    // without runs as if given {}.
    if (auto parsed = records::parse_keeping_repeats(args_json); parsed && parsed->is_object()) {
      for (records::Member& m : parsed->as_object().members()) out.args.set(std::move(m.key), std::move(m.value));
    }
  }
  for (const Param& p : command.params) {
    const records::Value* v = out.args.find(p.key);
    if (!v) {
      if (p.optional) continue;
      return std::unexpected(
          invalid_args(command.name, p.key, fmt::format("command {} missing required key {}", command.name, p.key)));
    }
    // An optional parameter may be absent, but once its key is present the value must pass the
    // same check.
    if (auto detail = p.check(*v)) return std::unexpected(invalid_args(command.name, p.key, *detail));
  }
  // Any JSON is passed on as a parser gives it: a repeated name once, with its later value.
  for (const Param& p : command.params) {
    // Parameters that take raw JSON are told by their kind's text. Writing the value out and
    // parsing it again merges repeats, so {"a":1,"a":2} becomes {"a":2}; if either step fails, the
    // value stays as it was.
    records::Value* v = p.kind == ParamKind<records::Value>::text ? out.args.find(p.key) : nullptr;
    if (!v) continue;
    if (auto text = records::to_text(*v))
      if (auto merged = records::parse(*text)) *v = std::move(*merged);
  }
  return out;
}

std::expected<Call, std::string> prepare(shell::Shell& app, std::shared_ptr<const CommandParts> parts,
                                         const Command& command, const std::string& args_json) {
  auto checked = check(*parts, command, args_json);
  if (!checked) return std::unexpected(std::move(checked.error()));
  // The parts are moved into the call last, after check has read them.
  return Call{app, command, std::move(checked->args), std::move(checked->state), std::move(parts)};
}

Reply not_available(Call& call) { return shell::CommandReply::error_text(not_available_text(call.command.name)); }

// Gives a callable body for a declaration that has none, so the callers need no null test.
Body body_of(const Command& command) { return command.body ? command.body : &not_available; }

// An empty reply sends nothing through the responder.
void answer(const shell::Responder& responder, Reply reply) {
  if (reply) responder.answer(std::move(*reply));
}

// Only exceptions derived from std::exception become a reply here; others go on to the caller.
Reply run_body(Body body, Call& call) {
  try {
    return body(call);
  } catch (const std::exception& e) {
    return shell::CommandReply::error_text(fmt::format("{} failed: {}", call.command.name, e.what()));
  }
}

// The request, the parts and the responder are held by value in the coroutine's frame. The shell,
// the runtime and the command are references and must outlive the task.
boost::asio::awaitable<void> run_task(shell::Shell& app, runtime::Runtime& rt,
                                      std::shared_ptr<const CommandParts> parts, const Command& command,
                                      shell::CommandRequest request, shell::Responder responder) {
  auto call = prepare(app, std::move(parts), command, request.args_json);
  if (!call) {
    responder.fail(call.error());
    co_return;
  }
  // An awaiting body comes before the run mode, which is not looked at for it. The call stays in
  // this frame while the body is suspended, so the body may keep its Call&. Exceptions are not
  // caught here but reach the completion handler set in dispatch.
  if (const AwaitingBody awaiting = command.awaiting) {
    auto work = awaiting(*call);
    auto reply = co_await std::move(work);
    answer(responder, std::move(reply));
    co_return;
  }
  const Body body = body_of(command);
  if (command.mode == RunMode::blocking) {
    // The worker gets a reference into this frame, which stays alive because the coroutine is
    // suspended until the work is done.
    Call& c = *call;
    auto work = rt.blocking([body, &c] { return run_body(body, c); });
    auto reply = co_await std::move(work);
    answer(responder, std::move(reply));
  } else {
    answer(responder, run_body(body, *call));
  }
}

}  // namespace

std::span<const Command* const> command_table() { return index().table; }

std::vector<std::string_view> names_without_body() {
  std::vector<std::string_view> out;
  for (const Command* c : index().table)
    if (!c->body && !c->awaiting) out.push_back(c->name);
  return out;
}

const Command* find_command(std::string_view name) {
  const auto& by_name = index().by_name;
  // lower_bound stops at the first name not less than the one asked for, which may be a different,
  // later name, hence the equality test. It relies on by_name being sorted by the same comparison.
  auto it = std::lower_bound(by_name.begin(), by_name.end(), name,
                             [](const Command* c, std::string_view n) { return c->name < n; });
  return it != by_name.end() && (*it)->name == name ? *it : nullptr;
}

std::string not_available_text(std::string_view name) { return fmt::format("{} is not available in this build", name); }

// Runs the same check as a real request, so a harness gets the same text, but builds no Call.
std::optional<std::string> argument_error(const CommandParts& parts, const Command& command,
                                          const std::string& args_json) {
  auto checked = check(parts, command, args_json);
  if (checked) return std::nullopt;
  return checked.error();
}

bool dispatch(shell::Shell& app, std::shared_ptr<const CommandParts> parts, shell::CommandRequest request,
              shell::Responder responder) {
  const Command* command = find_command(request.name);
  // The responder has not been used at this point, so the shell is free to answer.
  if (!command) return false;
  if (command->mode == RunMode::at_once) {
    auto call = prepare(app, std::move(parts), *command, request.args_json);
    if (!call) {
      responder.fail(call.error());
      return true;
    }
    answer(responder, run_body(body_of(*command), *call));
    return true;
  }
  // Read before parts is moved into the task below. At_once commands have already returned, so
  // they work without a runtime.
  runtime::Runtime* rt = parts->runtime;
  if (!rt) {
    responder.fail(not_registered("runtime", command->name));
    return true;
  }
  // The responder is copied, as the completion handler needs one of its own to report an exception
  // that escapes the task.
  auto task = run_task(app, *rt, std::move(parts), *command, std::move(request), responder);
  runtime::spawn_on(rt->executor(), std::move(task), [responder, name = command->name](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      responder.fail(fmt::format("{} failed: {}", name, x.what()));
    } catch (...) {
      responder.fail(fmt::format("{} failed", name));
    }
  });
  return true;
}

// The parts are moved into one shared object that the requests hold in common. The shell is
// captured by reference and must outlive the handler.
shell::CommandHandler invoke_handler(shell::Shell& app, CommandParts parts) {
  auto shared = std::make_shared<const CommandParts>(std::move(parts));
  return [&app, shared](shell::CommandRequest request, shell::Responder responder) {
    return dispatch(app, shared, std::move(request), std::move(responder));
  };
}

}  // namespace orvane
