// What the page's bridge answers to malformed and unusual messages: wrong
// types, missing keys, unknown actions, non-object arguments, huge numbers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/headless_shell.hpp"
#include "test-support/temp_env.hpp"
#include "test_assets.hpp"

namespace {

using shell::AppContext;
using shell::CommandRequest;
using shell::HeadlessShell;
using shell::Responder;

AppContext test_context() {
  // Static, so that the files outlive the contexts built from them.
  static shell_test::TestAssets files({{"/index.html", {"text/html", "<!doctype html>"}}});
  return build_app_context(files.table());
}

struct Case {
  std::string message;  // exactly as the page posts it
  std::string reply;    // exactly as the page gets it
};

// Each message goes to a shell of its own, so listener ids start at 1.
void expect_replies(const std::vector<Case>& cases) {
  // One environment serves the whole list, although each case gets a new shell. What a case leaves
  // on disk is therefore seen by later ones, and the autostart rows rely on that order.
  test_support::TempEnv env;
  for (const auto& c : cases) {
    HeadlessShell app(test_context(), {"/usr/bin/orvane-launcher"});
    // The application's side echoes the arguments it was handed.
    app.set_command_handler([](CommandRequest req, Responder r) {
      // Returning false tells the shell that the application does not know the command either,
      // which leads to the "not found" replies for names without the "plugin:" prefix.
      if (req.name != "echo") return false;
      // Sent back as received, so the reply shows the exact text the shell hands on.
      r.ok(req.args_json);
      return true;
    });
    // The message is printed on a failure, since the cases share this line.
    EXPECT_EQ(app.page_message_sync("main", c.message), c.reply) << c.message;
  }
}

// Depth 2 gives "[[]]". An object around it adds a level of its own.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The replies are compared as whole strings, so a change of wording in the shell has to be
// repeated here.
const std::string kBadEventName =
    R"({"err":"Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."})";
const std::string kBadHandler = R"({"err":"invalid args `handler` for command `listen`: expected a callback handle"})";
// Worded for `listen`; `emit_to` names itself in the same refusal and is therefore written out
// where it is tested.
const std::string kBadTarget = R"({"err":"invalid args `target` for command `listen`: unknown event target"})";
const std::string kBadEventId = R"({"err":"invalid args `eventId` for command `unlisten`: expected a listener id"})";
const std::string kNoTitle = R"({"err":"invalid args `title` for command `notify`: expected a text"})";
const std::string kNoPath = R"({"err":"invalid args `path` for command `reveal_item_in_dir`: expected a path"})";
const std::string kNoWith = R"({"err":"opening with a named program is not supported; leave `with` unset"})";

}  // namespace

// Covers what is settled before a command runs: the message must be one JSON object with a text
// `cmd`, its `args` must be an object, and the name must be granted and known. Each stage has its
// own error, so the reply tells how far a message got.
TEST(BridgeInput, TheEnvelope) {
  expect_replies({
      {"", R"({"err":"invalid bridge message"})"},
      {"not json", R"({"err":"invalid bridge message"})"},
      {"[1]", R"({"err":"invalid bridge message"})"},
      {R"("plugin:app|name")", R"({"err":"invalid bridge message"})"},
      {"{}", R"({"err":"invalid bridge message"})"},
      {R"({"cmd":1})", R"({"err":"invalid bridge message"})"},
      {R"({"cmd":null})", R"({"err":"invalid bridge message"})"},
      {R"({"cmd":["plugin:app|name"]})", R"({"err":"invalid bridge message"})"},
      {R"({"cmd":"plugin:app|name"} x)", R"({"err":"invalid bridge message"})"},
      {R"({"cmd":"plugin:app|name",})", R"({"err":"invalid bridge message"})"},
      {"{\"cmd\":\"plugin:app|\xff\"}", R"({"err":"invalid bridge message"})"},
      {R"({"cmd":"plugin:app|\ud800"})", R"({"err":"invalid bridge message"})"},
      {" {\"cmd\" : \"plugin:app|name\"}\n", R"({"ok":"Orvane Launcher"})"},
      {R"({"cmd":"plugin:app|version","cmd":"plugin:app|name"})", R"({"ok":"Orvane Launcher"})"},
      {R"({"args":{},"cmd":"plugin:app|name","extra":[1,2]})", R"({"ok":"Orvane Launcher"})"},
      {R"({"cmd":"plugin:app|name","args":null})", R"({"ok":"Orvane Launcher"})"},
      {R"({"cmd":"plugin:app|name","args":[]})", R"({"err":"command plugin:app|name expects an arguments object"})"},
      {R"({"cmd":"plugin:app|name","args":"{}"})", R"({"err":"command plugin:app|name expects an arguments object"})"},
      {R"({"cmd":"plugin:app|name","args":0})", R"({"err":"command plugin:app|name expects an arguments object"})"},
      {R"({"cmd":"echo","args":false})", R"({"err":"command echo expects an arguments object"})"},
      // Unknown names: not granted, granted but not carried, or the application's.
      {R"({"cmd":"plugin:"})", R"({"err":"Command plugin: not allowed by ACL"})"},
      {R"({"cmd":"plugin:app"})", R"({"err":"Command plugin:app not allowed by ACL"})"},
      {R"({"cmd":"plugin:window|set_size","args":{"label":"main"}})",
       R"({"err":"Command plugin:window|set_size not allowed by ACL"})"},
      {R"({"cmd":"plugin:menu|new"})", R"({"err":"Command plugin:menu|new not found"})"},
      {R"({"cmd":"plugin:window|theme"})", R"({"err":"Command plugin:window|theme not found"})"},
      {R"({"cmd":"plugin:tray|new","args":{"id":5}})", R"({"err":"Command plugin:tray|new not found"})"},
      {R"({"cmd":"Plugin:app|name"})", R"({"err":"Command Plugin:app|name not found"})"},
      {R"({"cmd":""})", R"({"err":"Command  not found"})"},
  });
}

// The shell parses the arguments and writes them out anew before the application sees them; echo
// makes that new text visible. Missing arguments arrive as an empty object.
TEST(BridgeInput, ArgumentsHandedToTheApplication) {
  expect_replies({
      {R"({"cmd":"echo"})", R"({"ok":{}})"},
      // Keys sorted, a repeated key's later value, white space gone.
      {R"({"cmd":"echo","args":{ "b" : 2, "a" : 1, "a" : [3] }})", R"({"ok":{"a":[3],"b":2}})"},
      {R"({"cmd":"echo","args":{"n":[0,-1,9223372036854775807,-9223372036854775808,18446744073709551615,1.5,-0.25]}})",
       R"({"ok":{"n":[0,-1,9223372036854775807,-9223372036854775808,18446744073709551615,1.5,-0.25]}})"},
      {R"({"cmd":"echo","args":{"s":"\u0000\u001f\t\"\\\/ é \ud83d\ude00 \u007f"}})",
       "{\"ok\":{\"s\":\"\\u0000\\u001f\\t\\\"\\\\/ \xc3\xa9 \xf0\x9f\x98\x80 \x7f\"}}"},
      {R"({"cmd":"echo","args":{"deep":)" + nested_arrays(100) + "}}", R"({"ok":{"deep":)" + nested_arrays(100) + "}}"},
  });
}

// The event name is checked before the handler, and the handler before the target. That is why
// "{}", which lacks all of them, is answered with the name's error.
TEST(BridgeInput, EventListeners) {
  // The arguments are pasted in as text, so spellings such as -0.0 or 1e2 reach the parser
  // unchanged.
  auto listen = [](std::string args) { return R"({"cmd":"plugin:event|listen","args":)" + args + "}"; };
  auto unlisten = [](std::string args) { return R"({"cmd":"plugin:event|unlisten","args":)" + args + "}"; };
  // A handler must be written as an integer from 0 to 18446744073709551615; 1.0 and 1e2 are
  // refused for their form and 18446744073709551616 for its size. A target may be left out, but
  // when given it needs a known `kind`, and a Window also needs a text label, which may name a
  // window that does not exist. Kind "Any" ignores its label. `unlisten` is looser: it takes
  // negative ids and does not check the characters of the event name, and an id that no listener
  // has still answers null.
  expect_replies({
      {listen("{}"), kBadEventName},
      {listen(R"({"event":5,"handler":1})"), kBadEventName},
      {listen(R"({"event":"","handler":1})"), kBadEventName},
      {listen(R"({"event":"bad name!","handler":1})"), kBadEventName},
      {listen(R"({"event":"é","handler":1})"), kBadEventName},
      {listen(R"({"event":"x"})"), kBadHandler},
      {listen(R"({"event":"x","handler":null})"), kBadHandler},
      {listen(R"({"event":"x","handler":-1})"), kBadHandler},
      {listen(R"({"event":"x","handler":-0.0})"), kBadHandler},
      {listen(R"({"event":"x","handler":1.0})"), kBadHandler},
      {listen(R"({"event":"x","handler":1e2})"), kBadHandler},
      {listen(R"({"event":"x","handler":"1"})"), kBadHandler},
      {listen(R"({"event":"x","handler":18446744073709551616})"), kBadHandler},
      {listen(R"({"event":"x","handler":0})"), R"({"ok":1})"},
      {listen(R"({"event":"x","handler":-0})"), R"({"ok":1})"},  // the integer 0
      {listen(R"({"event":"x","handler":18446744073709551615})"), R"({"ok":1})"},
      {listen(R"({"event":"a-b/c:d_E9","handler":1,"label":"elsewhere"})"), R"({"ok":1})"},
      {listen(R"({"event":"x","handler":1,"target":{"kind":"Any","label":5}})"), R"({"ok":1})"},
      {listen(R"({"event":"x","handler":1,"target":{"kind":"Window","label":"elsewhere"}})"), R"({"ok":1})"},
      {listen(R"({"event":"x","handler":1,"target":"Any"})"), kBadTarget},
      {listen(R"({"event":"x","handler":1,"target":null})"), kBadTarget},
      {listen(R"({"event":"x","handler":1,"target":{}})"), kBadTarget},
      {listen(R"({"event":"x","handler":1,"target":{"kind":"any"}})"), kBadTarget},
      {listen(R"({"event":"x","handler":1,"target":{"kind":"Window"}})"), kBadTarget},
      {listen(R"({"event":"x","handler":1,"target":{"kind":"Window","label":5}})"), kBadTarget},
      {unlisten("{}"), kBadEventId},
      {unlisten(R"({"event":"x"})"), kBadEventId},
      {unlisten(R"({"eventId":1})"), kBadEventId},
      {unlisten(R"({"event":5,"eventId":1})"), kBadEventId},
      {unlisten(R"({"event":"x","eventId":"1"})"), kBadEventId},
      {unlisten(R"({"event":"x","eventId":1.0})"), kBadEventId},
      {unlisten(R"({"event":"x","eventId":18446744073709551616})"), kBadEventId},
      {unlisten(R"({"event":"x","eventId":-5})"), R"({"ok":null})"},
      {unlisten(R"({"event":"x","eventId":18446744073709551615})"), R"({"ok":null})"},
      {unlisten(R"({"event":"bad name!","eventId":1})"), R"({"ok":null})"},
  });
}

// These rows check the replies alone, not whether a listener gets the event. A sender cannot tell
// from the answer that nobody was reached.
TEST(BridgeInput, EventsFromThePage) {
  auto emit = [](std::string args) { return R"({"cmd":"plugin:event|emit","args":)" + args + "}"; };
  auto emit_to = [](std::string args) { return R"({"cmd":"plugin:event|emit_to","args":)" + args + "}"; };
  // `emit` ignores a target, even a malformed one. `emit_to` reads it, yet a plain text, a Window
  // without a usable label and a label of no window all answer null. A bad event name is refused
  // by both.
  expect_replies({
      {emit("{}"), kBadEventName},
      {emit(R"({"event":["x"]})"), kBadEventName},
      {emit(R"({"event":"x"})"), R"({"ok":null})"},
      {emit(R"({"event":"x","payload":null})"), R"({"ok":null})"},
      {emit(R"({"event":"x","payload":{"b":[1,2],"a":"\u0000"}})"), R"({"ok":null})"},
      {emit(R"({"event":"x","target":{"kind":5}})"), R"({"ok":null})"},
      {emit_to(R"({"event":"bad name!"})"), kBadEventName},
      {emit_to(R"({"event":"x","target":"main"})"), R"({"ok":null})"},
      {emit_to(R"({"event":"x","target":{"kind":"Window"}})"), R"({"ok":null})"},
      {emit_to(R"({"event":"x","target":{"kind":"Window","label":5}})"), R"({"ok":null})"},
      {emit_to(R"({"event":"x","target":{"kind":"Window","label":"elsewhere"}})"), R"({"ok":null})"},
  });
}

TEST(BridgeInput, WindowActions) {
  // Without a second argument the call carries an empty object, which means no label.
  auto window = [](std::string action, std::string args = "{}") {
    return R"({"cmd":"plugin:window|)" + action + R"(","args":)" + args + "}";
  };
  // The reply for a label that is a text but names no window.
  const std::string missing = R"({"err":"window not found: elsewhere"})";
  // A label that is not a text counts as missing, and the action then goes to "main": the title
  // asked for with ["main"] or a show with 5 succeeds. A text label has to match, except for
  // questions such as is_closable, is_resizable and is_decorated, which answer true without
  // looking it up. The two errors near the end differ in kind: is_fullscreen is granted but not
  // carried out by the shell, while unminimize is not granted.
  expect_replies({
      {window("show", R"({"label":5})"), R"({"ok":null})"},
      {window("show", R"({"label":null})"), R"({"ok":null})"},
      {window("show", R"({"label":"elsewhere"})"), missing},
      {window("hide", R"({"label":"elsewhere"})"), missing},
      {window("minimize", R"({"label":"elsewhere"})"), missing},
      {window("set_focus", R"({"label":"elsewhere"})"), missing},
      {window("close", R"({"label":"elsewhere"})"), missing},
      {window("start_dragging", R"({"label":"elsewhere"})"), missing},
      {window("internal_toggle_maximize", R"({"label":"elsewhere"})"), missing},
      {window("is_visible", R"({"label":"elsewhere"})"), missing},
      {window("is_focused", R"({"label":"elsewhere"})"), missing},
      {window("is_minimized", R"({"label":"elsewhere"})"), missing},
      {window("is_maximized", R"({"label":"elsewhere"})"), missing},
      {window("title", R"({"label":"elsewhere"})"), missing},
      {window("title", R"({"label":["main"]})"), R"({"ok":"Orvane Launcher"})"},
      {window("is_maximized", R"({"label":{}})"), R"({"ok":false})"},
      {window("is_closable", R"({"label":"elsewhere"})"), R"({"ok":true})"},
      {window("is_resizable", R"({"label":"elsewhere"})"), R"({"ok":true})"},
      {window("is_maximizable"), R"({"ok":true})"},
      {window("is_minimizable"), R"({"ok":true})"},
      {window("is_enabled"), R"({"ok":true})"},
      {window("is_decorated", R"({"label":"elsewhere"})"), R"({"ok":true})"},
      {window("get_all_windows", R"({"label":5})"), R"({"ok":["main"]})"},
      {window("is_fullscreen"), R"({"err":"Command plugin:window|is_fullscreen not found"})"},
      {window("unminimize"), R"({"err":"Command plugin:window|unminimize not allowed by ACL"})"},
      {window("show", "5"), R"({"err":"command plugin:window|show expects an arguments object"})"},
  });
}

// For open_url and open_path the permission is checked before the arguments. A missing or wrongly
// typed value cannot match the scope, so the page gets the permission error and not one about the
// argument.
TEST(BridgeInput, Opener) {
  auto opener = [](std::string action, std::string args) {
    return R"({"cmd":"plugin:opener|)" + action + R"(","args":)" + args + "}";
  };
  const std::string url_refused = R"({"err":"Command plugin:opener|open_url not allowed by ACL"})";
  const std::string path_refused = R"({"err":"Command plugin:opener|open_path not allowed by ACL"})";
  // `with` set to null counts as unset; anything else, even false or 5, is refused.
  // reveal_item_in_dir has no scope and reports its own error. It skips entries of `paths` that
  // are not texts, so ["/tmp/a",2,"/tmp/b"] works, but [1,null,["/tmp/a"]] leaves nothing and
  // fails. A text in `paths` is not taken for a list of one, and a `paths` object does not get in
  // the way of a good `path`.
  expect_replies({
      {opener("open_url", "{}"), url_refused},
      {opener("open_url", R"({"url":5})"), url_refused},
      {opener("open_url", R"({"url":["https://orvane.net/"]})"), url_refused},
      {opener("open_url", R"({"url":"file:///etc/passwd"})"), url_refused},
      {opener("open_url", R"({"url":"https://orvane.net/","with":null})"), R"({"ok":null})"},
      {opener("open_url", R"({"url":"https://orvane.net/","with":"firefox"})"), kNoWith},
      {opener("open_url", R"({"url":"https://orvane.net/","with":5})"), kNoWith},
      {opener("open_path", "{}"), path_refused},
      {opener("open_path", R"({"path":5})"), path_refused},
      {opener("open_path", R"({"url":"/tmp"})"), path_refused},
      {opener("open_path", R"({"path":"/tmp","with":false})"), kNoWith},
      {opener("reveal_item_in_dir", "{}"), kNoPath},
      {opener("reveal_item_in_dir", R"({"path":5})"), kNoPath},
      {opener("reveal_item_in_dir", R"({"paths":"/tmp/a"})"), kNoPath},
      {opener("reveal_item_in_dir", R"({"paths":[1,null,["/tmp/a"]]})"), kNoPath},
      {opener("reveal_item_in_dir", R"({"paths":[]})"), kNoPath},
      {opener("reveal_item_in_dir", R"({"paths":["/tmp/a",2,"/tmp/b"]})"), R"({"ok":null})"},
      {opener("reveal_item_in_dir", R"({"path":"/tmp/a","paths":{"p":"/tmp/b"}})"), R"({"ok":null})"},
  });
}

// No answer is queued for these dialogs, so `open` replies as if the user had cancelled. `message`
// replies with the label of its last button: "Ok" for a single button, "Cancel" for OkCancel.
TEST(BridgeInput, Dialogs) {
  auto open = [](std::string args) { return R"({"cmd":"plugin:dialog|open","args":)" + args + "}"; };
  auto message = [](std::string args) { return R"({"cmd":"plugin:dialog|message","args":)" + args + "}"; };
  // Options of the wrong type are passed over here, and `buttons` that cannot be read become a
  // single Ok. OkCancelCustom needs exactly two texts and is tried before OkCustom: with
  // ["Yes","No"] beside "Go" the answer is "No", but with ["Yes",5] the pair is dropped and the
  // answer is "Go".
  expect_replies({
      {open("{}"), R"({"ok":null})"},
      {open(R"({"options":5})"), R"({"ok":null})"},
      {open(R"({"options":null})"), R"({"ok":null})"},
      {open(R"({"options":{"title":5,"defaultPath":5,"filters":"x"}})"), R"({"ok":null})"},
      {open(R"({"options":{"filters":[5,{"name":5,"extensions":"x"},{"extensions":[1,"png"]}]}})"), R"({"ok":null})"},
      {message("{}"), R"({"ok":"Ok"})"},
      {message(R"({"message":5,"title":[],"kind":"fatal"})"), R"({"ok":"Ok"})"},
      {message(R"({"buttons":null})"), R"({"ok":"Ok"})"},
      {message(R"({"buttons":5})"), R"({"ok":"Ok"})"},
      {message(R"({"buttons":"okcancel"})"), R"({"ok":"Ok"})"},
      {message(R"({"buttons":"OkCancel"})"), R"({"ok":"Cancel"})"},
      {message(R"({"buttons":{"OkCustom":5}})"), R"({"ok":"Ok"})"},
      {message(R"({"buttons":{"OkCustom":"Go"}})"), R"({"ok":"Go"})"},
      {message(R"({"buttons":{"OkCancelCustom":["Yes"]}})"), R"({"ok":"Ok"})"},
      {message(R"({"buttons":{"OkCancelCustom":["Yes","No","Maybe"]}})"), R"({"ok":"Ok"})"},
      {message(R"({"buttons":{"OkCancelCustom":["Yes",5]}})"), R"({"ok":"Ok"})"},
      {message(R"({"buttons":{"OkCancelCustom":"Yes"}})"), R"({"ok":"Ok"})"},
      {message(R"({"buttons":{"OkCancelCustom":["Yes",5],"OkCustom":"Go"}})"), R"({"ok":"Go"})"},
      {message(R"({"buttons":{"OkCancelCustom":["Yes","No"],"OkCustom":"Go"}})"), R"({"ok":"No"})"},
  });
}

// Besides the replies, this shows that arguments a command does not use are ignored: is_enabled
// with "enabled":true still answers false, and enable with "enabled":false still enables.
TEST(BridgeInput, NotificationsAndTheSmallPlugins) {
  auto notify = [](std::string args) { return R"({"cmd":"plugin:notification|notify","args":)" + args + "}"; };
  // When `options` is present the title is looked for there and nowhere else, so
  // {"options":null,"title":"t"} fails. The autostart rows must stay in order: is_enabled answers
  // false, enable changes the state, and the next is_enabled, from a new shell, answers true. The
  // disable with 5 is refused before it does anything; the last two show that disabling twice is
  // no error.
  expect_replies({
      {notify("{}"), kNoTitle},
      {notify(R"({"options":5})"), kNoTitle},
      {notify(R"({"options":null,"title":"t"})"), kNoTitle},
      {notify(R"({"options":{"title":5}})"), kNoTitle},
      {notify(R"({"title":"t"})"), R"({"ok":null})"},
      {notify(R"({"options":{"title":"t","body":5}})"), R"({"ok":null})"},
      {R"({"cmd":"plugin:notification|show","args":{"title":null}})", kNoTitle},
      {R"({"cmd":"plugin:notification|is_permission_granted","args":{"x":1}})", R"({"ok":true})"},
      {R"({"cmd":"plugin:notification|request_permission"})", R"({"ok":"granted"})"},
      {R"({"cmd":"plugin:notification|permission_state"})", R"({"ok":"granted"})"},
      {R"({"cmd":"plugin:notification|check_permissions"})", R"({"ok":"granted"})"},
      {R"({"cmd":"plugin:notification|cancel"})", R"({"err":"Command plugin:notification|cancel not found"})"},
      {R"({"cmd":"plugin:app|name","args":{"name":5}})", R"({"ok":"Orvane Launcher"})"},
      {R"({"cmd":"plugin:app|version"})", R"({"ok":"0.6.37"})"},
      {R"({"cmd":"plugin:app|identifier"})", R"({"ok":"com.orvane.launcher"})"},
      {R"({"cmd":"plugin:app|shell_version"})", R"({"ok":"1.0.0"})"},
      {R"({"cmd":"plugin:app|supports_multiple_windows"})", R"({"ok":true})"},
      {R"({"cmd":"plugin:app|bundle_type"})", R"({"err":"Command plugin:app|bundle_type not found"})"},
      {R"({"cmd":"plugin:cli|cli_matches","args":{"args":[1]}})", R"({"ok":{"args":{},"subcommand":null}})"},
      {R"({"cmd":"plugin:deep-link|get_current","args":{"x":1}})", R"({"ok":null})"},
      {R"({"cmd":"plugin:autostart|is_enabled","args":{"enabled":true}})", R"({"ok":false})"},
      {R"({"cmd":"plugin:autostart|enable","args":{"enabled":false}})", R"({"ok":null})"},
      {R"({"cmd":"plugin:autostart|is_enabled"})", R"({"ok":true})"},
      {R"({"cmd":"plugin:autostart|disable","args":5})",
       R"({"err":"command plugin:autostart|disable expects an arguments object"})"},
      {R"({"cmd":"plugin:autostart|disable"})", R"({"ok":null})"},
      {R"({"cmd":"plugin:autostart|disable"})", R"({"ok":null})"},
  });
}

// Each of these once ended the process with an uncaught exception or a
// stack overflow; they are refused now.
TEST(BridgeInput, InputsThatEndedTheProcessAreRefused) {
  auto call = [](std::string cmd, std::string args) { return R"({"cmd":")" + cmd + R"(","args":)" + args + "}"; };
  // Left open on purpose: each row adds what was found in place of a boolean and then closes the
  // text and the object.
  const std::string bad_flag = R"({"err":"invalid args `options` for command `open`: invalid type: )";
  // `directory` and `multiple` must be booleans when present, so even null is refused, unlike a
  // wrongly typed title, which is ignored. The arrays 200000 deep are refused while the message is
  // being read. That holds for plugin:app|name as well, although it makes no use of its arguments.
  expect_replies({
      {call("plugin:event|listen", R"({"event":"x","handler":1,"target":{"kind":5}})"), kBadTarget},
      {call("plugin:event|listen", R"({"event":"x","handler":1,"target":{"kind":null}})"), kBadTarget},
      {call("plugin:event|emit_to", R"({"event":"x","target":{"kind":["Window"]}})"),
       R"({"err":"invalid args `target` for command `emit_to`: unknown event target"})"},
      {call("plugin:dialog|open", R"({"options":{"directory":"yes"}})"),
       bad_flag + R"(string \"yes\", expected a boolean"})"},
      {call("plugin:dialog|open", R"({"options":{"multiple":null}})"), bad_flag + R"(null, expected a boolean"})"},
      {call("plugin:dialog|open", R"({"options":{"multiple":1}})"), bad_flag + R"(integer `1`, expected a boolean"})"},
      {call("echo", R"({"deep":)" + nested_arrays(200000) + "}"), R"({"err":"invalid bridge message"})"},
      {call("plugin:app|name", R"({"deep":)" + nested_arrays(200000) + "}"), R"({"err":"invalid bridge message"})"},
  });
}

// The application reads arguments nested up to 127 levels; deeper ones are
// refused with the message.
TEST(BridgeInput, ArgumentsNestAsDeepAsTheApplicationReads) {
  // The arguments object is the first level, so 126 arrays inside it make 127 and pass, while 127
  // arrays make 128 and fail. Both sides of the limit are tested, so moving it by one is noticed.
  expect_replies({
      {R"({"cmd":"echo","args":{"d":)" + nested_arrays(126) + "}}", R"({"ok":{"d":)" + nested_arrays(126) + "}}"},
      {R"({"cmd":"echo","args":{"d":)" + nested_arrays(127) + "}}", R"({"err":"invalid bridge message"})"},
  });
}

// File names on Linux are bytes and need not be UTF-8, but a JSON reply to the page must be.
TEST(BridgeInput, AChosenPathThatIsNotUtf8IsRefused) {
  test_support::TempEnv env;
  HeadlessShell app(test_context());
  // The byte \xff occurs nowhere in UTF-8. Each queued answer is used up by the next open dialog.
  app.queue_open_dialog_answer(std::vector<std::string>{"/picked/\xff.exe"});
  EXPECT_EQ(app.page_message_sync("main", R"({"cmd":"plugin:dialog|open"})"),
            R"({"err":"path contains invalid UTF-8 characters"})");
  // \xc3 begins a two-byte character whose second byte is missing. One such path refuses the whole
  // choice instead of being left out, so the page does not get a shorter list than the user
  // picked.
  app.queue_open_dialog_answer(std::vector<std::string>{"/a", "/b\xc3"});
  EXPECT_EQ(app.page_message_sync("main", R"({"cmd":"plugin:dialog|open","args":{"options":{"multiple":true}}})"),
            R"({"err":"path contains invalid UTF-8 characters"})");
  // The counterpart: the same kind of choice with a complete "é" goes through, so it is the broken
  // byte that was refused and not the accent.
  app.queue_open_dialog_answer(std::vector<std::string>{"/a", "/b é"});
  EXPECT_EQ(app.page_message_sync("main", R"({"cmd":"plugin:dialog|open","args":{"options":{"multiple":true}}})"),
            R"({"ok":["/a","/b é"]})");
}

// An id beyond the listeners' range names none of them (it once wrapped
// round to a small one).
TEST(BridgeInput, UnlistenTakesTheWholeId) {
  HeadlessShell app(test_context());
  // The id must be 1, because the ids below are chosen to collide with it.
  ASSERT_EQ(app.page_message_sync("main", R"({"cmd":"plugin:event|listen","args":{"event":"x","handler":7}})"),
            R"({"ok":1})");
  // 4294967297 is 2^32 + 1 and -4294967295 is 1 - 2^32, so both become 1 when cut to 32 bits. 1e0
  // equals 1 but is not written as an integer. The replies are not looked at; the delivery below
  // tells whether the listener survived.
  for (auto id : {"4294967297", "-4294967295", "1e0"})
    app.page_message_sync("main",
                          std::string(R"({"cmd":"plugin:event|unlisten","args":{"event":"x","eventId":)") + id + "}}");
  app.emit("x", "1");
  // Deliveries are looked at after the queue has been run.
  app.pump();
  EXPECT_EQ(app.take_deliveries().size(), 1u);
  // With its true id the listener does go, which shows that the ids above failed for their value
  // and not because unlisten does nothing. take_deliveries has emptied the list before, so an old
  // delivery cannot be mistaken for a new one.
  app.page_message_sync("main", R"({"cmd":"plugin:event|unlisten","args":{"event":"x","eventId":1}})");
  app.emit("x", "2");
  app.pump();
  EXPECT_TRUE(app.take_deliveries().empty());
}

// A start with a link of ours that is not UTF-8 (it once ended the process
// when the page asked for it).
TEST(BridgeInput, ACurrentLinkThatIsNotUtf8IsRefused) {
  // The link is handed over as a start argument. Building the shell with it must succeed; the bad
  // byte matters once the page asks and the reply would have to carry it as JSON. The page then
  // gets a general error in place of the link.
  HeadlessShell app(test_context(), {"/usr/bin/orvane-launcher", "k-launcher://auth?code=\xff"});
  EXPECT_EQ(app.page_message_sync("main", R"({"cmd":"plugin:deep-link|get_current"})"),
            R"({"err":"the command's answer is not valid JSON"})");
}
