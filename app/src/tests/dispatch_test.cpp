// The command table, and the commands of the page driven through the command
// harness as a test script would drive it.
#include "dispatch.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_state_fixture.hpp"
#include "chat/hub.hpp"
#include "command_contract.hpp"
#include "core/command.hpp"
#include "ipc/access.hpp"
#include "orvane-launcher-core/session.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"
#include "self_update/staged_update.hpp"
#include "shell/headless_shell.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/command.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/http_server.hpp"
#include "test-support/minisign_signer.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;

// Accepts a key that starts with a lower-case ASCII letter and goes on in letters and digits:
// `gameId` and `req` pass, `GameId`, `game_id` and an empty key do not. The empty test comes first
// because `key[0]` needs a character to read.
bool camel_case(std::string_view key) {
  if (key.empty() || key[0] < 'a' || key[0] > 'z') return false;
  // The cast is needed because `std::isalnum` is undefined for a negative value, which a plain
  // `char` above 127 can be.
  return std::all_of(key.begin(), key.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Every module's declarations, merged: one per name, each with its body,
// keys the page can spell, and the table in its order.
TEST(CommandTable, EveryDeclaration) {
  // The table holds pointers, so the lookup test below compares addresses: `find_command` has to
  // return the very object the table lists, not an equal copy.
  const auto table = orvane::command_table();
  ASSERT_FALSE(table.empty());
  std::set<std::string_view> names;
  // Filled during the walk and compared as a whole after it, so a command that changes its run
  // mode shows up whichever way it moved.
  std::set<std::string_view> at_once;
  for (const orvane::Command* c : table) {
    EXPECT_TRUE(names.insert(c->name).second) << c->name << " declared twice";
    EXPECT_EQ(orvane::find_command(c->name), c) << c->name;
    // This check and the next together say that exactly one of `body` and `awaiting` is set: the
    // first fails when both are empty, the second when both are filled.
    EXPECT_TRUE(c->body || c->awaiting) << c->name << " has no body";
    EXPECT_FALSE(c->body && c->awaiting) << c->name;
    // Fresh for each command: two commands may both use a key such as `gameId`, but one command
    // may not use it twice.
    std::set<std::string_view> keys;
    for (const orvane::Param& p : c->params) {
      EXPECT_TRUE(camel_case(p.key)) << c->name << ": " << p.key;
      EXPECT_TRUE(keys.insert(p.key).second) << c->name << ": " << p.key << " twice";
      EXPECT_FALSE(p.kind.empty()) << c->name << ": " << p.key;
      EXPECT_NE(p.check, nullptr) << c->name << ": " << p.key;
    }
    if (c->mode == orvane::RunMode::at_once) at_once.insert(c->name);
  }
  EXPECT_TRUE(orvane::names_without_body().empty());
  // Pairs compare by section first and by name within a section. Equal neighbours would pass
  // `is_sorted`, but the duplicate test in the loop above has already ruled out a repeated name.
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), [](const orvane::Command* x, const orvane::Command* y) {
    return std::pair(x->section, x->name) < std::pair(y->section, y->name);
  }));
  // An exact list, so giving a command the at-once mode, or taking it away, means changing this
  // set as well. Both sides are ordered sets, so the order written here does not matter.
  const std::set<std::string_view> expected_at_once = {"call_take_link",  "chat_connection_status", "chat_reconnect",
                                                       "chat_set_unread", "chat_show_in_game",      "chat_watch",
                                                       "check_tool",      "game_session_attached",  "get_config",
                                                       "kpm_cancel",      "kpm_cli_key_status",     "kpm_take_link",
                                                       "restart_app",     "store_kpm_cli_key"};
  EXPECT_EQ(at_once, expected_at_once);
  // Near misses of real names: another case, a trailing blank, a prefix, one character too many,
  // and a command that belongs to the shell. A lookup that trimmed, folded case or matched
  // prefixes would find one of them.
  for (const char* n : {"Logout", "logout ", "log", "plugin:window|hide", "", "launch_game_"})
    EXPECT_EQ(orvane::find_command(n), nullptr) << n;

  const auto* launch = orvane::find_command("launch_game");
  ASSERT_NE(launch, nullptr);
  EXPECT_EQ(launch->mode, orvane::RunMode::task);  // the launch moves its blocking work to the pool itself
  // `injected` is a set of flags joined with `|`. Testing for equality rather than for single bits
  // also shows that no further value, such as the hub, is asked for.
  EXPECT_EQ(launch->injected, orvane::inject_handle | orvane::inject_app_state);
  // An assertion that ends the test, because the lines below index both parameters.
  ASSERT_EQ(launch->params.size(), 2u);
  EXPECT_EQ(launch->params[0].key, "gameId");
  EXPECT_EQ(launch->params[0].kind, "string");
  EXPECT_EQ(launch->params[1].key, "req");
  EXPECT_EQ(launch->params[1].kind, "LaunchRequest");
  EXPECT_FALSE(launch->params[1].optional);
}

// The kind a parameter's type gives the page's contract.
TEST(CommandTable, KindsComeFromTheParameterTypes) {
  // `index` is the parameter's position in the declaration, counted from 0 and without the
  // injected values, so reordering a command's parameters changes the rows here.
  struct Case {
    const char* command;
    std::size_t index;
    std::string_view kind;
    bool optional;
  };
  // Being optional is kept apart from the kind: parameter 2 of `create_api_key` has the plain kind
  // `string` with the flag set, not a kind of its own for a string that may be null.
  const Case cases[] = {
      {"create_api_key", 0, "string", false},
      {"create_api_key", 1, "string[]", false},
      {"create_api_key", 2, "string", true},
      {"cancel_install", 0, "boolean", false},
      {"check_for_updates", 1, "boolean", true},
      {"set_bandwidth_cap", 0, "u64", true},
      {"chat_set_unread", 0, "u32", false},
      {"respond_peer_access", 0, "u64", false},
      {"kpm_project_change", 2, "string[]", true},
      {"kpm_add_repository", 1, "[string, string][]", false},
      {"chat_request", 1, "json", false},
      {"check_tool", 0, "Tool", false},
      {"add_custom_game", 0, "CustomGameInput", false},
      {"set_launch_options", 2, "LaunchOverrides", false},
      {"kpm_project_change", 1, "ChangeOp", false},
      {"kpm_create_project", 0, "CreateRequest", false},
      {"kpm_set_prefs", 0, "KpmPrefsUpdate", false},
      {"kpm_template_save", 0, "TemplateDefinition", false},
      {"accelerator_clear", 0, "ClearRequest", false},
      {"accelerator_install", 0, "InstallRequest", false},
      {"accelerator_set_prefs", 0, "AcceleratorPrefsUpdate", false},
  };
  for (const auto& c : cases) {
    const auto* command = orvane::find_command(c.command);
    ASSERT_NE(command, nullptr) << c.command;
    // Ends the test before `params[c.index]` could read past the end of a command that has lost a
    // parameter.
    ASSERT_LT(c.index, command->params.size()) << c.command;
    EXPECT_EQ(command->params[c.index].kind, c.kind) << c.command << " " << c.index;
    EXPECT_EQ(command->params[c.index].optional, c.optional) << c.command << " " << c.index;
  }
}

// What each command answers, as the contract describes it: from the body's
// result, or from the declaration of a body that answers a ready reply.
TEST(CommandTable, AnswersAreDescribedFromTheRecordsTheyWrite) {
  // The expected descriptions are compared as text, so the order of the members inside them counts
  // as well as their values.
  const std::pair<const char*, std::string_view> cases[] = {
      {"get_library", R"({"type":"array","of":{"type":"ref","name":"LibraryGame"}})"},
      {"get_settings", R"({"type":"ref","name":"SettingsView"})"},
      {"set_dev_mode", R"({"type":"ref","name":"SettingsView"})"},
      {"get_selected_profile", R"({"type":"nullable","of":{"type":"string"}})"},
      {"kpm_project_forget", R"({"type":"null"})"},
      {"kpm_refresh", R"({"type":"integer","range":"u64"})"},
      {"join_instance", R"({"type":"words","words":["sent","launched"]})"},
      {"accelerator_install", R"({"type":"ref","name":"AcceleratorInstallResult"})"},
      {"chat_request", R"({"type":"json"})"},
  };
  for (const auto& [name, expected] : cases) {
    const auto* command = orvane::find_command(name);
    ASSERT_NE(command, nullptr) << name;
    ASSERT_NE(command->answer, nullptr) << name;
    // `answer` describes a result by writing into the writer that is on top of `shapes`. The
    // writer therefore has to be pushed before the call and popped after it, and its text is read
    // last.
    records::Shapes shapes;
    records::Writer w;
    shapes.push(w);
    command->answer(shapes);
    shapes.pop();
    EXPECT_EQ(w.text(), expected) << name;
  }
  // Every command says what it answers.
  for (const orvane::Command* command : orvane::command_table()) EXPECT_NE(command->answer, nullptr) << command->name;
}

// The contract is whole: one record per name, a payload for every event, the
// shell's plugin commands beside the back end's.
TEST(CommandContract, DescribesAnswersPayloadsAndThePluginCommands) {
  // The contract comes back as a result that may hold an error. Its text is parsed again here, so
  // the test looks at what a reader of the JSON would see.
  auto text = orvane::command_contract_json();
  ASSERT_TRUE(text) << text.error();
  auto contract = records::parse(*text);
  ASSERT_TRUE(contract);
  // A reference into `contract`, as are `events` and `payloads` below, so `contract` has to stay
  // alive and unchanged to the end of the test.
  const records::Object& c = contract->as_object();
  const auto& events = c.find("events")->as_array();
  const auto& payloads = c.find("payloads")->as_object();
  // Equal sizes and a successful lookup for each event work together: the lookup finds an event
  // without a payload, the size finds a payload left over without an event.
  EXPECT_EQ(payloads.size(), events.size());
  for (const auto& e : events) EXPECT_NE(payloads.find(e.as_string()), nullptr) << e.as_string();
  EXPECT_NE(c.find("records")->as_object().find("LaunchOutcome"), nullptr);
  // Needed because the loop skips other names: without the flag the test would pass when the
  // listen command is absent from the contract.
  bool listen_found = false;
  for (const auto& command : c.find("commands")->as_array()) {
    const records::Object& o = command.as_object();
    if (o.find("name")->as_string() != "plugin:event|listen") continue;
    listen_found = true;
    EXPECT_EQ(o.find("mode")->as_string(), "shell");
    EXPECT_EQ(o.find("args")->as_array().size(), 3u);
  }
  EXPECT_TRUE(listen_found);
}

// The injected values are taken before the arguments are read, in the order
// update state, AppState, hub; each missing one has its own name.
TEST(Dispatch, InjectedValuesThenArgumentsInOrder) {
  // Declared before the states built on it, so it is destroyed after them: locals are destroyed in
  // reverse order, and both states are given a reference to this runtime.
  runtime::Runtime rt(1);
  // Three stages of parts follow. `none` has a runtime and no state, `no_hub` adds a state that
  // holds the update module alone, and `all` has the complete quiet state. The stage at which an
  // error changes shows which value was looked for.
  orvane::CommandParts none;
  none.runtime = &rt;
  orvane::CommandParts no_hub = none;
  orvane::core::ModuleParts update_only;
  update_only.add(std::make_shared<orvane::self_update::SelfUpdateState>());
  no_hub.state =
      std::make_shared<orvane::AppState>(std::make_shared<test_state::QuietEvents>(), rt, std::move(update_only));
  orvane::CommandParts all = none;
  all.state = test_state::quiet_state(rt);
  // `param` is the name the command's own declaration gives the injected value, so the same state
  // is reported as `state` for `launch_game` and as `appState` for `chat_request`.
  auto not_registered = [](std::string_view param, std::string_view name) {
    return fmt::format("state `{}` was not registered before command `{}` ran", param, name);
  };
  auto invalid = [](std::string_view key, std::string_view name, std::string_view detail) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, name, detail);
  };
  struct Case {
    // A reference, so the parts have to outlive the table of cases; they are locals declared above
    // it.
    const orvane::CommandParts& parts;
    const char* command;
    const char* args;
    // Holds the full expected message, or nothing when the parts and arguments are expected to
    // pass.
    std::optional<std::string> error;
  };
  // Several rows are wrong in two ways to fix the order. `launch_game` with `none` also has a
  // number for `gameId`, yet the missing state is reported. `chat_request` with `none` lacks
  // state, hub and `op`, and names `appState`. Arguments that are not an object, such as `[1]`,
  // are answered as if the first required key were missing.
  const Case cases[] = {
      {none, "apply_self_update", "{}", not_registered("su", "apply_self_update")},
      {none, "launch_game", R"({"gameId":7})", not_registered("state", "launch_game")},
      {none, "chat_request", "{}", not_registered("appState", "chat_request")},
      {no_hub, "chat_request", "{}", not_registered("hub", "chat_request")},
      {none, "chat_reconnect", "{}", not_registered("hub", "chat_reconnect")},
      {all, "apply_self_update", "{}", std::nullopt},
      {all, "chat_request", R"({"op":"x"})",
       invalid("variables", "chat_request", "command chat_request missing required key variables")},
      {all, "chat_request", R"({"op":"x","variables":null})", std::nullopt},
      {all, "chat_request", "{}", invalid("op", "chat_request", "command chat_request missing required key op")},
      {all, "chat_request", R"({"op":"x","variables":[1,{"a":null}]})", std::nullopt},
      // The first parameter in order that fails is the answer.
      {all, "launch_game", R"({"gameId":7,"req":1})",
       invalid("gameId", "launch_game", "invalid type: integer `7`, expected a string")},
      {all, "launch_game", "[1]", invalid("gameId", "launch_game", "command launch_game missing required key gameId")},
      {all, "set_bandwidth_cap", "{}", std::nullopt},
      {all, "set_bandwidth_cap", R"({"bytesPerSec":null})", std::nullopt},
      {all, "running_games", R"({"gameIds":["a",1]})",
       invalid("gameIds", "running_games", "invalid type: integer `1`, expected a string")},
      {all, "kpm_project_change", R"({"path":"p","op":{"kind":"resolve"},"approve":null})", std::nullopt},
      {all, "accelerator_status", R"({"light":null})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto* command = orvane::find_command(c.command);
    ASSERT_NE(command, nullptr) << c.command;
    // Compares two optionals, so one line covers both outcomes: an unexpected error fails against
    // an empty value, and a missing error fails against a message.
    EXPECT_EQ(orvane::argument_error(c.parts, *command, c.args), c.error) << c.command << " " << c.args;
  }
}

// What a body receives: the declared parameters decoded, an absent optional
// one as none, absent JSON as null.
std::vector<std::string> received;

// A plain function writing to a variable outside itself, because it is handed to `command` as a
// template argument and so has no object to keep results in. Its parameters after the `Call` match
// the declared ones in order and type.
orvane::Reply record_arguments(orvane::Call&, std::string text, std::optional<bool> flag, records::Value any,
                               std::optional<std::vector<std::string>> list) {
  // Every value is turned into text so one comparison covers them together. The flag has three
  // outcomes, `true`, `false` and `none`, and the list is recorded by its length, so `["x","y"]`
  // gives `2`.
  received = {text, flag ? (*flag ? "true" : "false") : "none", records::to_text(any).value(),
              list ? std::to_string(list->size()) : "none"};
  return orvane::json_reply("null");
}

TEST(Dispatch, BodiesReceiveDecodedArguments) {
  // This command is built for the test and does not enter the table. The 0 means that no injected
  // value is asked for, which is why empty parts are enough below.
  const orvane::Command declared = orvane::command<&record_arguments>(
      "record_arguments", orvane::Section::app, orvane::RunMode::at_once, 0, orvane::param<std::string>("text"),
      orvane::param<std::optional<bool>>("flag"), orvane::param<records::Value>("any"),
      orvane::param<std::optional<std::vector<std::string>>>("list"));
  shell::HeadlessShell app(shell::AppContext{});
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"({"text":"t","any":null})", {"t", "none", "null", "none"}},
      {R"({"text":"t","flag":null,"any":null,"list":null})", {"t", "none", "null", "none"}},
      {R"({"text":"t","flag":true,"any":{"b":[1]},"list":["x","y"]})", {"t", "true", R"({"b":[1]})", "2"}},
  };
  for (const auto& [args, want] : cases) {
    // The arguments go through the same check a dispatched call would meet before the body is
    // called directly. The assertion ends the test if they are refused, so the body does not run
    // on arguments that failed.
    ASSERT_EQ(orvane::argument_error({}, declared, args), std::nullopt) << args;
    orvane::Call call{app, declared, records::parse(args)->as_object(), nullptr,
                      std::make_shared<const orvane::CommandParts>()};
    // The first two cases expect the same four texts. Without clearing, the second would pass on
    // the first one's values even if its body had recorded nothing.
    received.clear();
    ASSERT_NE(declared.body, nullptr);
    EXPECT_TRUE(declared.body(call)->ok);
    EXPECT_EQ(received, want) << args;
  }
}

// Tells the two run modes apart by when the responder is answered: an at-once command has answered
// by the time `dispatch` returns, while a task's reply has to be waited for.
TEST(Dispatch, AtOnceAnswersBeforeReturningTasksAfter) {
  shell::HeadlessShell app(shell::AppContext{});
  runtime::Runtime rt(1);
  orvane::CommandParts only_runtime;
  only_runtime.runtime = &rt;
  auto parts = std::make_shared<const orvane::CommandParts>(only_runtime);

  // The responder's callback refers to the promise, so each promise in this test is declared
  // before the responder that uses it and outlives it.
  std::promise<shell::CommandReply> at_once_reply;
  shell::Responder at_once([&](shell::CommandReply r) { at_once_reply.set_value(std::move(r)); });
  // `x` is not a tool the command knows, so the reply is an error. `dispatch` still returns true,
  // because its result says that the name was found and not that the command succeeded.
  ASSERT_TRUE(orvane::dispatch(app, parts, {"check_tool", R"({"tool":"x"})", "main"}, at_once));
  // Read before touching the future. Waiting first would hide a late answer, since `get` would
  // simply block until it came.
  EXPECT_TRUE(at_once.answered());
  EXPECT_FALSE(at_once_reply.get_future().get().ok);

  // A task takes its state and arguments on the runtime; here nothing was
  // handed over, which it answers from the task.
  std::promise<shell::CommandReply> task_reply;
  // Taken before the dispatch, since from then on the promise may be fulfilled on another thread.
  auto task_future = task_reply.get_future();
  shell::Responder task([&](shell::CommandReply r) { task_reply.set_value(std::move(r)); });
  ASSERT_TRUE(orvane::dispatch(app, parts, {"launch_game", "{}", "main"}, task));
  // Blocks until the task has answered, so the reply is complete before its fields are read. If
  // the task dropped its responder without answering, the test would hang here or end with a
  // broken promise.
  const shell::CommandReply reply = task_future.get();
  EXPECT_FALSE(reply.ok);
  // A failed reply carries its message as a JSON string, quotes included, so the expected text is
  // quoted the same way.
  EXPECT_EQ(reply.json, shell::json_quote("state `state` was not registered before command `launch_game` ran"));

  // Without a runtime a task command is answered at once.
  std::promise<shell::CommandReply> no_runtime_reply;
  // `logout` is a task command, but default parts have no runtime to run it on. The reply is the
  // same kind of message as for a missing state, and it is there when `dispatch` returns.
  shell::Responder no_runtime([&](shell::CommandReply r) { no_runtime_reply.set_value(std::move(r)); });
  ASSERT_TRUE(
      orvane::dispatch(app, std::make_shared<const orvane::CommandParts>(), {"logout", "{}", "main"}, no_runtime));
  EXPECT_TRUE(no_runtime.answered());
  EXPECT_EQ(no_runtime_reply.get_future().get().json,
            shell::json_quote("state `runtime` was not registered before command `logout` ran"));

  shell::Responder unknown([](shell::CommandReply) { ADD_FAILURE() << "an unknown name is the shell's to answer"; });
  // False leaves the request to the caller, and the responder has to stay untouched so that the
  // caller can still answer it. `launch_gam` is one letter short of a real name.
  EXPECT_FALSE(orvane::dispatch(app, parts, {"launch_gam", "{}", "main"}, unknown));
  EXPECT_FALSE(unknown.answered());
}

// One run of the harness: the answers by id (as JSON text of {"ok":..} or
// {"err":..}), the events, and what it logged.
struct InvokeRun {
  // Stays -1 until the process has ended and its own code is stored.
  int exit_code = -1;
  // Keyed by the id as JSON text: the number 1 is found under `1`, the string `a-1` under `"a-1"`
  // with its quotes. Tests read these with `[]`, which gives an empty string for an id that had no
  // such answer, so the comparison fails and shows the gap.
  std::map<std::string, std::string> ok, err;
  std::vector<std::string> lines;
  std::string out, log;
};

// Runs the harness to its end in a process of its own. The input is put together in full
// beforehand, one request to a line, and the output is sorted into answers and events afterwards.
// `expected` tells the runner how the process should end, exit code 0 unless a test says
// otherwise.
InvokeRun invoke(const std::vector<std::string>& input, std::vector<std::string> options = {},
                 const test_support::ExpectedEnd& expected = test_support::ExpectedEnd::exit(0)) {
  std::string in;
  for (const auto& l : input) in += l + "\n";
  std::vector<std::string> argv{test_support::program_path("orvane-invoke")};
  argv.insert(argv.end(), options.begin(), options.end());
  auto r = test_support::run_command(argv, in, expected);
  InvokeRun run;
  run.exit_code = r.exit_code;
  run.out = r.out;
  run.log = r.err;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    run.lines.push_back(line);
    auto v = records::parse(line);
    // A line that is not a JSON object fails the test but does not stop the reading, so the
    // answers after it are still collected for the other checks.
    EXPECT_TRUE(v && v->is_object()) << line;
    if (!v || !v->is_object()) continue;
    const auto* id = v->find("id");
    // Events carry no id; they stay in `lines` and enter neither map.
    if (!id) continue;
    auto id_text = records::to_text(*id).value();
    // The result as written, so its key order shows.
    if (v->find("ok")) {
      // Cuts the result out of the raw line instead of writing the parsed value again. In
      // `{"id":1,"ok":null}` the marker starts at 8 and the result at 13; the line is 18 long, so
      // 18 - 13 - 1 = 4 characters, `null`, are taken and the closing brace is left off. This
      // relies on `ok` being the last member and on the marker not occurring earlier in the line.
      const std::string marker = "\"ok\":";
      const auto at = line.find(marker) + marker.size();
      run.ok[id_text] = line.substr(at, line.size() - at - 1);
    }
    // An error that is not a string is kept as `?`, so a test comparing messages fails on it and
    // `as_string` is not called on another type.
    if (const auto* err = v->find("err")) run.err[id_text] = err->is_string() ? err->as_string() : "?";
  }
  return run;
}

// `args` is pasted in as it stands, which lets tests send what a JSON writer would not produce,
// such as a repeated key or `-0`. Nothing is escaped, so a name with a quote in it would break the
// line. `line(1, "logout")` gives `{"id":1,"cmd":"logout","args":{}}`.
std::string line(int id, std::string_view cmd, std::string_view args = "{}") {
  return fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, cmd, args);
}

// True for any name that is not listed as lacking a body, which includes names the table does not
// have, so callers should pass a real command.
bool has_body(std::string_view name) {
  const auto unbuilt = orvane::names_without_body();
  return std::find(unbuilt.begin(), unbuilt.end(), name) == unbuilt.end();
}

// Arguments that pass the checks of a command whose parameters are all of
// the plain kinds; none for the others.
std::optional<std::string> plain_args(const orvane::Command& command) {
  // Builds the object by hand: a required string `a` and a required boolean `b` give
  // `{"a":"x","b":false}`. One required parameter of another kind makes the whole command unusable
  // here, even if the rest are plain.
  std::string out = "{";
  for (const orvane::Param& a : command.params) {
    // An optional parameter is left out instead of filled, so its kind does not matter.
    if (a.optional) continue;
    std::string value;
    if (a.kind == "string")
      value = R"("x")";
    else if (a.kind == "boolean")
      value = "false";
    else if (a.kind == "u32" || a.kind == "u64")
      value = "1";
    else if (a.kind == "string[]" || a.kind == "[string, string][]")
      value = "[]";
    else
      return std::nullopt;
    // More than one character means that something follows the opening brace, so the comma goes in
    // front of every member but the first.
    if (out.size() > 1) out += ",";
    out += fmt::format(R"("{}":{})", a.key, value);
  }
  return out + "}";
}

// A valid argument form reaches the body: today's answer of a command without
// one, or anything but an argument error once its body has landed.
void expect_reaches_body(const std::map<std::string, std::string>& err, const char* id, std::string_view name) {
  // Looked up with `find` because the map is const. An id without an error becomes an empty text,
  // which passes the second check below: a command that succeeded has reached its body too.
  const auto it = err.find(id);
  const std::string answer = it == err.end() ? std::string() : it->second;
  if (!has_body(name))
    EXPECT_EQ(answer, orvane::not_available_text(name)) << id;
  else
    EXPECT_FALSE(answer.starts_with("invalid args")) << id << ": " << answer;
}

// The harness is a child process that takes its settings from the environment, so they are set
// here before a test starts it. Several runs within one test share this environment, which is how
// a key stored by one run can be read by the next.
struct InvokeTest : ::testing::Test {
  test_support::TempEnv env;
  InvokeTest() {
    env.set("ORVANE_CREDENTIAL_STORE", "file");
    // Cleared so that a setting on the machine running the tests cannot make the key commands
    // refuse.
    env.set("KPM_NO_KEYRING", std::nullopt);
  }
};

TEST_F(InvokeTest, NamesAreMatchedExactly) {
  auto run = invoke({line(1, "Logout"), line(2, "logout "), line(3, "log"), line(4, "logout")});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err["1"], "Command Logout not found");
  // The two blanks in the expected text are right: one belongs to the name as it was sent, the
  // other to the sentence.
  EXPECT_EQ(run.err["2"], "Command logout  not found");
  EXPECT_EQ(run.err["3"], "Command log not found");
  // Dispatched: answered by the command (signed out, it only clears locally).
  EXPECT_EQ(run.ok["4"], "null");
}

TEST_F(InvokeTest, ArgumentDecoding) {
  // One run carries all the requests, and the id ties each to its check further down. The checks
  // are grouped by outcome, so they do not follow the ids strictly.
  auto run = invoke({
      line(1, "launch_game", R"({"req":{}})"),
      line(2, "launch_game", R"({"gameId":null,"req":{}})"),
      line(3, "chat_set_unread", R"({"count":-1})"),
      line(4, "chat_set_unread", R"({"count":4294967296})"),
      line(5, "launch_game", R"({"gameId":"g","req":{"profile_id":"p"},"unknownThird":[1,2]})"),
      line(6, "check_for_updates", R"({"gameId":"g"})"),
      line(7, "check_for_updates", R"({"gameId":"g","fresh":null})"),
      line(8, "check_for_updates", R"({"gameId":"g","fresh":"yes"})"),
      line(9, "respond_peer_access", R"({"requestId":1.5,"decision":"allow"})"),
      line(10, "kpm_add_repository", R"({"url":"u","headers":[["a","b"]],"approve":true})"),
      line(11, "kpm_add_repository", R"({"url":"u","headers":[["a"]],"approve":true})"),
      line(12, "chat_set_unread", R"({"count":4294967295})"),
      line(13, "kpm_add_repository", R"({"url":"u","headers":[{"name":"a","value":"b"}],"approve":true})"),
      line(14, "kpm_add_repository", R"({"url":"u","headers":[["a","b","c"]],"approve":true})"),
      // -0 is the integer 0; -0.0 has a fraction part.
      line(15, "chat_set_unread", R"({"count":-0})"),
      line(16, "respond_peer_access", R"({"requestId":-0,"decision":"allow"})"),
      line(17, "chat_set_unread", R"({"count":-0.0})"),
      // A repeated key inside a record is refused, as from text; at the top
      // the later value counts.
      line(18, "launch_game", R"({"gameId":"g","req":{"extra_args":["first"],"extra_args":["second"]}})"),
      line(19, "chat_set_unread", R"({"count":"x","count":1})"),
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err["1"],
            "invalid args `gameId` for command `launch_game`: command launch_game missing required key gameId");
  // Null for a required key is the reader's type error, not the missing-key text.
  EXPECT_EQ(run.err["2"], "invalid args `gameId` for command `launch_game`: invalid type: null, expected a string");
  // -1 and 4294967296 lie just outside the range of a u32, which ends at 4294967295; request 12
  // sends that largest value and has to pass. Only the start of the message is compared, up to the
  // reader's own wording.
  for (const char* id : {"3", "4"})
    EXPECT_TRUE(run.err[id].starts_with("invalid args `count` for command `chat_set_unread`: ")) << run.err[id];
  // This request also has a third key the command does not declare; reaching the body shows that
  // such a key is ignored.
  expect_reaches_body(run.err, "5", "launch_game");
  // Signed out, the check answers at once.
  EXPECT_EQ(run.ok["6"], R"({"kind":"not_signed_in"})") << run.err["6"];
  // A null for the optional `fresh` gives the same answer as leaving it out in request 6, while
  // the null for a required key in request 2 is an error.
  EXPECT_EQ(run.ok["7"], R"({"kind":"not_signed_in"})") << run.err["7"];
  EXPECT_TRUE(run.err["8"].starts_with("invalid args `fresh` for command `check_for_updates`: ")) << run.err["8"];
  EXPECT_TRUE(run.err["9"].starts_with("invalid args `requestId` for command `respond_peer_access`: ")) << run.err["9"];
  expect_reaches_body(run.err, "10", "kpm_add_repository");
  EXPECT_EQ(run.err["11"],
            "invalid args `headers` for command `kpm_add_repository`: invalid length 1, expected a tuple of size 2");
  // A header has to be a two-element array: an object with `name` and `value` and an array of
  // three are both refused, as the array of one was above.
  for (const char* id : {"13", "14"})
    EXPECT_TRUE(run.err[id].starts_with("invalid args `headers` for command `kpm_add_repository`: ")) << run.err[id];
  expect_reaches_body(run.err, "12", "chat_set_unread");
  expect_reaches_body(run.err, "15", "chat_set_unread");
  expect_reaches_body(run.err, "16", "respond_peer_access");
  EXPECT_EQ(run.err["18"], "invalid args `req` for command `launch_game`: duplicate field `extra_args`");
  // The first `count` is a string and would be refused, so reaching the body proves that the
  // second one, 1, was used.
  expect_reaches_body(run.err, "19", "chat_set_unread");
  EXPECT_EQ(run.err["17"],
            "invalid args `count` for command `chat_set_unread`: invalid type: floating point `-0.0`, expected u32");
}

// Inside an argument record a key given twice under one name takes the later
// value, as the parse of the whole message leaves it: a bad later value is
// what the reader meets. A key with its second name, the launch request and a
// project change (which refuses any repeated member) are still refused.
TEST_F(InvokeTest, ARepeatedKeyInsideAnArgumentTakesTheLaterValue) {
  // The views point at string literals, which live as long as the program, so the rows own
  // nothing.
  struct Case {
    std::string_view cmd, args, err;
  };
  // In the rows that take the later value, the first value is good and the second bad, so an error
  // about the second shows which one won. In the `duplicate field` rows the repetition itself is
  // the error. `args` and `extra_args` name the same field, so giving both counts as a repetition.
  const Case cases[] = {
      {"add_custom_game", R"({"game":{"name":"a","executable":"/x","name":5}})",
       "invalid args `game` for command `add_custom_game`: invalid type: integer `5`, expected a string"},
      {"set_launch_options", R"({"gameId":"g","profileId":"p","options":{"args":["a"],"args":"b"}})",
       "invalid args `options` for command `set_launch_options`: invalid type: string \"b\", expected a sequence"},
      {"kpm_project_change", R"({"path":"/p","op":{"kind":"remove","name":"com.a","name":5}})",
       "invalid args `op` for command `kpm_project_change`: duplicate field `name`"},
      {"kpm_project_change", R"({"path":"/p","op":{"kind":"remove","name":"com.a","kind":"nope"}})",
       "invalid args `op` for command `kpm_project_change`: duplicate field `kind`"},
      {"kpm_set_prefs", R"({"update":{"prerelease":true,"prerelease":"yes"}})",
       "invalid args `update` for command `kpm_set_prefs`: invalid type: string \"yes\", expected a boolean"},
      {"accelerator_set_prefs", R"({"update":{"enabled":true,"enabled":"yes"}})",
       "invalid args `update` for command `accelerator_set_prefs`: invalid type: string \"yes\", expected a boolean"},
      {"accelerator_clear", R"({"request":{"scope":"shaders","scope":"nope"}})",
       "invalid args `request` for command `accelerator_clear`: unknown variant `nope`, expected one of `shaders`, "
       "`artifacts`, `metadata`, `everything`"},
      {"accelerator_install", R"({"request":{"mode":"interactive","mode":5}})",
       "invalid args `request` for command `accelerator_install`: invalid type: integer `5`, expected a string"},
      {"kpm_template_save", R"({"definition":{"kpmTemplate":1,"id":"a","base":"b","id":5}})",
       "invalid args `definition` for command `kpm_template_save`: invalid type: integer `5`, expected a string"},
      {"set_launch_options", R"({"gameId":"g","profileId":"p","options":{"args":["a"],"extra_args":["b"]}})",
       "invalid args `options` for command `set_launch_options`: duplicate field `args`"},
      {"launch_game", R"({"gameId":"g","req":{"profile_id":"a","profile_id":"b"}})",
       "invalid args `req` for command `launch_game`: duplicate field `profile_id`"},
  };
  std::vector<std::string> input;
  // Room for one request per case and the two added after the loop.
  input.reserve(std::size(cases) + 2);
  for (std::size_t k = 0; k < std::size(cases); ++k)
    input.push_back(line(static_cast<int>(k + 1), cases[k].cmd, cases[k].args));
  // A file that exists, for the request that is meant to succeed; the failing row can use `/x`
  // because its arguments are refused first. The stream is a temporary, closed at the end of its
  // statement, so the contents are written before the harness starts.
  const fs::path exe = env.root() / "game.sh";
  std::ofstream(exe) << "#!/bin/sh\n";
  // Ids 100 and 101 stay clear of those given to the cases, which count up from 1. The path is
  // written as a JSON string so that characters needing an escape do not break the request.
  input.push_back(line(100, "add_custom_game",
                       fmt::format(R"({{"game":{{"name":"first","executable":{},"name":"second"}}}})",
                                   records::to_text(exe.string()).value())));
  input.push_back(line(101, "kpm_set_prefs", R"({"update":{"prerelease":false,"prerelease":true}})"));
  auto run = invoke(input);
  EXPECT_EQ(run.exit_code, 0) << run.log;
  for (std::size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(run.err[std::to_string(k + 1)], cases[k].err) << cases[k].cmd << " " << cases[k].args;
  // These two show the other half of the rule: when the later value is good, the command succeeds
  // with it. The answers hold further members, so only the one in question is searched for.
  EXPECT_NE(run.ok["100"].find(R"("name":"second")"), std::string::npos) << run.ok["100"] << run.err["100"];
  EXPECT_NE(run.ok["101"].find(R"("prerelease":true)"), std::string::npos) << run.ok["101"] << run.err["101"];
}

// A stored record read from text still refuses a key given twice.
TEST(StoredRecords, RefuseARepeatedKey) {
  // Goes straight through the record reader, without the parse of a whole message that keeps the
  // later value in the commands above.
  auto game = records::from_text<orvane_launcher_core::settings::CustomGame>(
      R"({"id":"a","name":"x","executable":"/x","name":"y"})");
  ASSERT_FALSE(game.has_value());
  // Column 45 is the closing quote of the second `name`: the text before that key is 39 characters
  // long and the quoted key takes 6.
  EXPECT_EQ(game.error().message(), "duplicate field `name` at line 1 column 45");
}

TEST_F(InvokeTest, CheckTool) {
  // Lies below the folder that `LOCALAPPDATA` is pointed at further down, so the command can find
  // the file there. Its contents play no part in the answer checked here.
  const fs::path hub = env.local_app_data() / "Programs/Unity Hub/Unity Hub.exe";
  fs::create_directories(hub.parent_path());
  std::ofstream(hub) << "hub";
  // Removed so that a real installation on the machine cannot be found in place of the file made
  // here.
  env.set("ProgramFiles", std::nullopt);
  env.set("LOCALAPPDATA", env.local_app_data().string());
  auto run = invoke({line(1, "check_tool", R"({"tool":"Unity-hub"})"), line(2, "check_tool", R"({"tool":"vscode"})"),
                     line(3, "check_tool", R"({"tool":"unity-hub"})")});
  EXPECT_EQ(run.err["1"],
            "invalid args `tool` for command `check_tool`: unknown variant `Unity-hub`, expected `unity-hub`");
  EXPECT_EQ(run.err["2"],
            "invalid args `tool` for command `check_tool`: unknown variant `vscode`, expected `unity-hub`");
  // The whole answer is compared, so the order of its members counts. The path goes through the
  // JSON writer because blanks, backslashes or other characters in it must appear as the command
  // would write them.
  EXPECT_EQ(run.ok["3"],
            fmt::format(R"({{"installed":true,"location":{},"download_url":"https://unity.com/download"}})",
                        records::to_text(records::Value(hub.string())).value()));

  // The environment stays as it was and only the file goes, so the change in the answer comes from
  // the file. The download address is given in both cases.
  fs::remove(hub);
  run = invoke({line(1, "check_tool", R"({"tool":"unity-hub"})")});
  EXPECT_EQ(run.ok["1"], R"({"installed":false,"location":null,"download_url":"https://unity.com/download"})");
}

TEST_F(InvokeTest, CliKeyIsStoredTrimmedAndNeverShown) {
  const std::string raw = "kpm_abcdefghSECRETrest";
  // The requests are answered within one run and in this order matters: status before storing, the
  // store, status after it, then two keys that must be refused. The key is sent with two blanks on
  // either side.
  auto run = invoke({line(1, "kpm_cli_key_status"), line(2, "store_kpm_cli_key", R"({"key":"  )" + raw + R"(  "})"),
                     line(3, "kpm_cli_key_status"), line(4, "store_kpm_cli_key", R"({"key":" \t "})"),
                     line(5, "store_kpm_cli_key", R"({"key":7})")});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.ok["1"], R"({"stored":false,"prefix":null})");
  // The prefix is the first eight characters of the trimmed key. Had the blanks been kept, it
  // would begin with them and show fewer characters of the key.
  EXPECT_EQ(run.ok["2"], R"({"stored":true,"prefix":"kpm_abcd"})");
  EXPECT_EQ(run.ok["3"], run.ok["2"]);
  // The key is two blanks and a tab, sent as a JSON escape, so nothing is left after trimming.
  EXPECT_EQ(run.err["4"], "The key is empty.");
  EXPECT_TRUE(run.err["5"].starts_with("invalid args `key` for command `store_kpm_cli_key`: ")) << run.err["5"];
  EXPECT_NE(run.log.find("stored an API key for kpm in the OS keyring"), std::string::npos);
  // `SECRET` starts at the thirteenth character of the key, well past the eight that may be shown,
  // so finding it in the log or the output would mean that more than the prefix got out.
  EXPECT_EQ(run.log.find("SECRET"), std::string::npos) << run.log;
  EXPECT_EQ(run.out.find("SECRET"), std::string::npos) << run.out;

  // A short key is its own prefix; it replaces the first.
  run = invoke({line(1, "store_kpm_cli_key", R"({"key":"abcde"})")});
  // Five characters are fewer than the eight a prefix may have, so the key is shown whole. This is
  // a second process, using the same store as the first.
  EXPECT_EQ(run.ok["1"], R"({"stored":true,"prefix":"abcde"})");
}

TEST_F(InvokeTest, NoKeyringSwitch) {
  env.set("KPM_NO_KEYRING", "1");
  auto run = invoke({line(1, "store_kpm_cli_key", R"({"key":"abcdefghij"})"), line(2, "kpm_cli_key_status")});
  // With the switch on, storing is an error but asking for the status is not: it answers as if no
  // key were stored.
  EXPECT_EQ(run.err["1"], "KPM_NO_KEYRING is set, so the OS keyring is not used");
  EXPECT_EQ(run.ok["2"], R"({"stored":false,"prefix":null})");

  // Both values leave the keyring in use. The second pass stores the same key again, so its store
  // answer and the status after it are what show that the switch is off.
  for (const char* off : {"0", ""}) {
    env.set("KPM_NO_KEYRING", off);
    run = invoke({line(1, "store_kpm_cli_key", R"({"key":"abcdefghij"})"), line(2, "kpm_cli_key_status")});
    EXPECT_EQ(run.ok["1"], R"({"stored":true,"prefix":"abcdefgh"})") << "KPM_NO_KEYRING=" << off;
    EXPECT_EQ(run.ok["2"], run.ok["1"]);
  }
  // The key stored above is still there, yet the switch hides it.
  env.set("KPM_NO_KEYRING", "yes");
  // A new run with `yes` in place of `1`: the switch is not tied to one spelling.
  run = invoke({line(1, "kpm_cli_key_status")});
  EXPECT_EQ(run.ok["1"], R"({"stored":false,"prefix":null})");
}

// The account's API keys through the harness, with a session the setup
// restores from the credential store file.
struct ApiKeysInvoke : InvokeTest {
  test_support::FakeService svc;
  // Runs after the base class constructor, so the credential store is already set to the file when
  // the session is saved.
  ApiKeysInvoke() {
    namespace session = orvane_launcher_core::session;
    env.set("TOLMEK__API__BASE_URL", svc.base_url());
    // The service's address is needed twice: the variable above is for the harness process, this
    // call is for the test's own process, where `save` runs.
    session::set_api_base_url(svc.base_url());
    session::Session s;
    s.schema = 2;
    s.token = "ovs_invoke-token";
    s.user_handle = "ada";
    s.registered = true;
    // An expectation, because a session that was not saved would leave the harness signed out and
    // make the later checks fail for a reason that is hard to see.
    EXPECT_TRUE(session::save(s));
  }
};

TEST_F(ApiKeysInvoke, UnknownScopeIsRefusedBeforeAnythingIsSent) {
  svc.reply_graphql("ApiKeysList", R"({"data":{"apiKeys":{"list":[]}}})");
  // A reply is ready although no create request should come, so one that did come would be
  // answered, recorded and counted below.
  svc.reply_graphql("ApiKeysCreate", "{}");
  auto run = invoke({line(1, "create_api_key", R"({"name":"ci","scopes":["kpm_read","admin"]})"),
                     line(2, "create_api_key", R"({"name":"ci","scopes":["kpm_read"],"expiresAt":7})"),
                     line(3, "list_api_keys")});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  // The scopes are a valid list of strings, so decoding accepts them; the refusal comes from the
  // command itself and lacks the `invalid args` opening that the next request's error has.
  EXPECT_EQ(run.err["1"], "unknown API key scope `admin`");
  EXPECT_TRUE(run.err["2"].starts_with("invalid args `expiresAt` for command `create_api_key`: ")) << run.err["2"];
  EXPECT_EQ(run.ok["3"], "[]") << run.out;
  std::size_t created = 0;
  for (const auto& call : svc.graphql_calls()) {
    // Adds a comparison, which counts as 1 or 0. The listing in the same run does reach the
    // service, so the loop has a call to look at and the token check is not empty.
    created += call.operation_name == "ApiKeysCreate";
    EXPECT_EQ(call.authorization, "Bearer ovs_invoke-token");
  }
  EXPECT_EQ(created, 0u);
  // The refused requests and the listing leave the session alone, so no event about it may be
  // among the output.
  EXPECT_EQ(run.out.find("session-changed"), std::string::npos) << run.out;
}

TEST_F(InvokeTest, ShellCommands) {
  // Most of these concern `chat_show_in_game`, which needs exactly one of its two ids. They send a
  // blank and a value, two blanks, two values and nothing.
  auto run = invoke({
      line(1, "call_take_link"),
      line(2, "kpm_take_link"),
      line(3, "chat_show_in_game", R"({"conversationId":"  ","userId":"u1"})"),
      line(4, "chat_show_in_game", R"({"conversationId":" ","userId":""})"),
      line(5, "chat_show_in_game", R"({"conversationId":"c","userId":"u"})"),
      line(6, "chat_show_in_game", R"({})"),
      line(7, "chat_reconnect"),
      line(8, "game_session_attached"),
      line(9, "get_config"),
      line(10, "chat_show_in_game", R"({"conversationId":"\u00a0\u2003","userId":"u1"})"),
      line(11, "chat_show_in_game", R"({"conversationId":"\u00a0\u2003"})"),
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.ok["1"], "null");
  EXPECT_EQ(run.ok["2"], "null");
  // The blank `conversationId` counts as not given, so `userId` stands alone and the request is
  // accepted; false is its result, not an error.
  EXPECT_EQ(run.ok["3"], "false");  // no game is connected
  EXPECT_EQ(run.err["4"], "set conversationId or userId");
  EXPECT_EQ(run.err["5"], "set conversationId or userId, not both");
  EXPECT_EQ(run.err["6"], "set conversationId or userId");
  EXPECT_EQ(run.ok["7"], "null");
  EXPECT_EQ(run.ok["8"], "false");
  auto config = records::parse(run.ok["9"]);
  // Ends the test before the lookups below go through a value that is missing or not an object.
  ASSERT_TRUE(config && config->is_object()) << run.ok["9"];
  ASSERT_NE(config->find("default_api_base_url"), nullptr);
  EXPECT_TRUE(config->find("api")->is_object());
  // Unicode blanks count as empty, as ASCII ones do.
  EXPECT_EQ(run.ok["10"], run.ok["3"]);
  EXPECT_EQ(run.err["11"], run.err["6"]);
}

// A table name that no module answers yet replies "not available" whatever
// its run mode.
TEST_F(InvokeTest, CommandsWithoutBodyAnswerNotAvailable) {
  std::vector<std::string> input;
  std::vector<std::string_view> names;
  for (auto name : orvane::names_without_body()) {
    auto args = plain_args(*orvane::find_command(name));
    // Commands that need a record or free JSON are passed over, since no valid arguments can be
    // made up for them here.
    if (!args) continue;
    names.push_back(name);
    // The name was added just before, so the size is its position plus one. The check at the end
    // undoes this: `names[i]` was sent with id `i + 1`.
    input.push_back(line(static_cast<int>(names.size()), name, *args));
    // Six commands are enough for the check and keep the run short however many lack a body.
    if (names.size() == 6) break;
  }
  // Without this the test would run the harness with no input and pass having checked nothing.
  if (names.empty()) GTEST_SKIP() << "every command has its body";
  auto run = invoke(input);
  EXPECT_EQ(run.exit_code, 0);
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(run.err[std::to_string(i + 1)], orvane::not_available_text(names[i])) << names[i];
}

TEST_F(InvokeTest, HarnessLines) {
  // The test-only options are taken; shell lines and bad lines do not stop it;
  // restart_app never answers and ends the run.
  auto run = invoke({R"({"link":"k-launcher://call/abc"})", R"({"second_instance":{"args":["x"],"cwd":"/"}})",
                     "not json", line(1, "get_config"), line(2, "restart_app")},
                    {"--update-endpoint", "http://127.0.0.1:1/feed", "--update-pubkey", "KEY"});
  EXPECT_EQ(run.exit_code, 0);
  // Asked with `count`, as `[]` would add an empty answer to the map. The request stands after the
  // line that is not JSON, so its answer shows that the bad line was passed over.
  EXPECT_EQ(run.ok.count("1"), 1u);
  // Looks in both maps, since an answer of either sort would break the rule that a restart gives
  // none.
  EXPECT_EQ(run.ok.count("2") + run.err.count("2"), 0u);
  // The link reaches the page's listeners as the desktop's deep-link layer delivers it.
  EXPECT_NE(std::find(run.lines.begin(), run.lines.end(),
                      R"({"event":"deep-link://new-url","payload":["k-launcher://call/abc"]})"),
            run.lines.end())
      << run.out;
  EXPECT_NE(run.log.find("restarting launcher at user request"), std::string::npos);

  // Any JSON id comes back as it was sent.
  run = invoke({R"({"id":"a-1","cmd":"call_take_link"})"});
  EXPECT_EQ(run.ok["\"a-1\""], "null");

  // A usage error is exit 2.
  run = invoke({}, {"--bogus"}, test_support::ExpectedEnd::exit(2));
}

// The launcher's own update driven by the page's three commands, against a
// loopback feed signed with a test key.
struct SelfUpdateInvoke : InvokeTest {
  test_support::minisign::SigningKey key = test_support::minisign::SigningKey::generate();
  // Guards `feed`, which the test writes through `offer` and the server's handler reads while a
  // request is served, possibly on another thread.
  std::mutex mutex;
  std::string feed;
  // Large enough to arrive in several pieces.
  const std::string installer = "#!/bin/sh\necho installer\n" + std::string(200000, '#');
  // Last, so it stops before what its handlers read goes.
  test_support::HttpServer server;

  // Both handlers keep `this`, so the fixture must not be moved or copied and the server has to
  // stop before the other members are destroyed.
  SelfUpdateInvoke() {
    server.route("GET", "/client/latest.json", [this](const test_support::HttpRequest&) {
      std::lock_guard lock(mutex);
      return test_support::HttpResponse::json(feed);
    });
    server.route("GET", "/dl/installer", [this](const test_support::HttpRequest&) {
      test_support::HttpResponse r;
      r.body = installer;
      return r;
    });
  }

  // The cast turns the characters into the byte pointer that the encoder takes; the bytes
  // themselves are unchanged.
  static std::string b64(std::string_view text) {
    return test_support::minisign::base64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  // The feed offers `version` with the installer signed by `signer`.
  void offer(std::string_view version, const test_support::minisign::SigningKey& signer) {
    // The signed comment names the same version as the feed does. Signing is done before the lock
    // is taken, so a request for the feed does not wait for it.
    const std::string sig = b64(signer.sign(installer, true, fmt::format("timestamp:1\tversion:{}", version)));
    std::lock_guard lock(mutex);
    feed = fmt::format(
        R"({{"version":"{}","notes":"Fixes","platforms":{{"linux-x86_64-elf":{{"url":"{}","signature":"{}"}}}}}})",
        version, server.url("/dl/installer"), sig);
  }
  std::vector<std::string> options() const {
    // Hands over the public half of `key`. A build signed by another key can then be offered
    // without changing the options, which is how the last test makes the signature fail.
    return {"--update-endpoint", server.url("/client/latest.json"), "--update-pubkey", b64(key.public_file())};
  }
  // Counts what reached the server, so a test can tell a request that was not made from one whose
  // answer was ignored.
  std::size_t hits(std::string_view path) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }
  static std::vector<std::string> progress_events(const InvokeRun& run) {
    std::vector<std::string> out;
    // Takes off this opening and the final brace, leaving the payload as it was written: an event
    // whose payload is `{"kind":"finished","downloaded":5}` yields exactly that text. The order of
    // the lines is kept.
    const std::string prefix = R"({"event":"self-update-progress","payload":)";
    for (const auto& l : run.lines)
      if (l.starts_with(prefix)) out.push_back(l.substr(prefix.size(), l.size() - prefix.size() - 1));
    return out;
  }
};

// A build made without an update key could verify no build: it says so and
// never offers one, without asking the feed.
TEST_F(SelfUpdateInvoke, ABuildWithoutAKeyTakesNoSelfUpdates) {
  // A newer version is on offer, so `available` being false comes from the missing key and not
  // from the feed having nothing new.
  offer("v0.7.0", key);
  auto run = invoke({line(1, "check_self_update"), line(2, "download_self_update"), line(3, "apply_self_update")},
                    {"--update-endpoint", server.url("/client/latest.json")});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  // The check reports the reason inside a successful answer, in its `error` member, while the
  // download and the apply fail with the same sentence.
  EXPECT_EQ(run.ok["1"],
            R"({"available":false,"current_version":"0.6.37","latest_version":null,"notes":null,"ready":false,)"
            R"("error":"This build takes no self-updates: it was built without an update key."})")
      << run.out;
  EXPECT_EQ(run.err["2"], "This build takes no self-updates: it was built without an update key.") << run.out;
  EXPECT_EQ(run.err["3"], "This build takes no self-updates: it was built without an update key.") << run.out;
  EXPECT_EQ(hits("/client/latest.json"), 0u);
}

TEST_F(SelfUpdateInvoke, SameVersionIsUpToDate) {
  // The same number as `current_version` in the answers, so the offer is valid and signed but not
  // newer.
  offer("0.6.37", key);
  auto run =
      invoke({line(1, "check_self_update"), line(2, "download_self_update"), line(3, "apply_self_update")}, options());
  EXPECT_EQ(run.exit_code, 0) << run.log;
  const std::string up_to_date =
      R"({"available":false,"current_version":"0.6.37","latest_version":null,"notes":null,"ready":false,"error":null})";
  EXPECT_EQ(run.ok["1"], up_to_date) << run.out;
  EXPECT_EQ(run.ok["2"], up_to_date) << run.out;
  // Applying with nothing newer on offer is not an error: the command succeeds and does nothing
  // that reaches the installer's address.
  EXPECT_EQ(run.ok["3"], "null") << run.out;
  // Three commands make three requests: the answer of one is not kept for the next.
  EXPECT_EQ(hits("/client/latest.json"), 3u);
  EXPECT_EQ(hits("/dl/installer"), 0u);
  EXPECT_TRUE(progress_events(run).empty());
}

TEST_F(SelfUpdateInvoke, NewerVersionIsDownloadedOnceAndReady) {
  offer("v0.7.0", key);
  // The two downloads take turns; the second finds the first one's build staged.
  auto run = invoke({line(1, "download_self_update"), line(2, "download_self_update")}, options());
  EXPECT_EQ(run.exit_code, 0) << run.log;
  // The feed says `v0.7.0` and the answer `0.7.0`, so the leading `v` is dropped on the way.
  const std::string ready =
      R"({"available":true,"current_version":"0.6.37","latest_version":"0.7.0","notes":"Fixes","ready":true,"error":null})";
  EXPECT_EQ(run.ok["1"], ready) << run.out;
  EXPECT_EQ(run.ok["2"], ready) << run.out;
  // Both downloads ask the feed, but one fetch of the installer serves them both.
  EXPECT_EQ(hits("/client/latest.json"), 2u);
  EXPECT_EQ(hits("/dl/installer"), 1u);

  const auto events = progress_events(run);
  const std::string size = std::to_string(installer.size());
  // Ends the test early because `events.size() - 2` below is unsigned and would wrap round to a
  // huge index with fewer than two events.
  ASSERT_GE(events.size(), 2u) << run.out;
  // `i + 1 < size` stops before the last event. Every earlier one must be a progress report, so
  // across the two downloads there can be just one `finished`.
  for (std::size_t i = 0; i + 1 < events.size(); ++i)
    EXPECT_TRUE(events[i].starts_with(R"({"kind":"progress","downloaded":)")) << events[i];
  // The last report has to reach the full length, 200025 bytes: 25 for the two script lines and
  // 200000 for the filler.
  EXPECT_EQ(events[events.size() - 2],
            R"({"kind":"progress","downloaded":)" + size + R"(,"content_length":)" + size + "}");
  EXPECT_EQ(events.back(), R"({"kind":"finished","downloaded":)" + size + "}");
}

TEST_F(SelfUpdateInvoke, SignatureByAnotherKeyStagesNothing) {
  // The feed and the file are in order, but the signature comes from a key made on the spot, while
  // the options pass the public half of the fixture's own key.
  offer("0.7.0", test_support::minisign::SigningKey::generate());
  // Had the first staged its build, the second would not fetch it again.
  auto run = invoke({line(1, "download_self_update"), line(2, "download_self_update"), line(3, "check_self_update")},
                    options());
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_EQ(run.err["1"], "Signature created with a different key") << run.out;
  EXPECT_EQ(run.err["2"], run.err["1"]);
  // Two fetches for two downloads: the refused build was not kept, in contrast to the single fetch
  // when the signature is right.
  EXPECT_EQ(hits("/dl/installer"), 2u);
  // The check still calls the version available, since that follows from the feed; `ready` stays
  // false because no build has been staged.
  EXPECT_EQ(
      run.ok["3"],
      R"({"available":true,"current_version":"0.6.37","latest_version":"0.7.0","notes":"Fixes","ready":false,"error":null})");
}

}  // namespace
