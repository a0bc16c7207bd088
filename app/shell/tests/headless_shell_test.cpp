/*
 * Exercises the headless shell in process, without a display: requests go in as a page would send
 * them, through invoke_sync, or as a desktop would, through tray clicks, second starts and link
 * arguments. Replies are checked as JSON text, and side effects through the records the shell
 * keeps of opened links, dialogs, notifications and window states. Events are queued when emitted
 * and reach listeners once pump runs, so tests emit, pump, then take the deliveries. Most tests
 * share a fixture that gtest builds afresh for each, so listeners and records do not carry over.
 */
#include "shell/headless_shell.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/main_window.hpp"
#include "test-support/temp_env.hpp"
#include "test_assets.hpp"

using nlohmann::json;

namespace {

using shell::AppContext;
using shell::ButtonState;
using shell::CommandReply;
using shell::CommandRequest;
using shell::HeadlessShell;
using shell::MessageKind;
using shell::MouseButton;
using shell::OverlayImage;
using shell::Responder;
using shell::Shell;
using shell::TrayIconEvent;
using shell::build_tray_and_hook_main_window;
using shell::kBlurEvent;
using shell::kDeepLinkEvent;
using shell::kFocusEvent;
using shell::kMalformedOverlayText;
using shell::on_second_instance;
using shell::put_main_window_away;
using shell::show_main_window;

// The assets are static so that one set serves the shells of all tests here and lives until the
// process ends, longer than any context built from its table.
AppContext headless_context() {
  static shell_test::TestAssets files({{"/index.html", {"text/html", "<!doctype html>"}}});
  return build_app_context(files.table());
}

// Refusals come back as a JSON string, quotes included; this strips that layer. A reply holding
// anything else makes get throw, which fails the test.
std::string text_of(const CommandReply& r) { return json::parse(r.json).get<std::string>(); }

// No command handler is set at construction, so a test can look at the shell both before and after
// install_dispatcher.
struct HeadlessBridge : ::testing::Test {
  HeadlessShell app{headless_context(), {"/usr/bin/orvane-launcher"}};
  // Requests in the order the dispatcher got them. They are stored before the name is examined, so
  // a command it then declines counts too, while one the bridge refuses by itself leaves no trace
  // here.
  std::vector<CommandRequest> seen;

  // Stands in for the application's dispatcher and covers its three outcomes: an answer that comes
  // later, a failure given at once, and a command it does not know.
  void install_dispatcher() {
    app.set_command_handler([this](CommandRequest req, Responder r) {
      seen.push_back(req);
      if (req.name == "echo") {
        // Answered from another thread, as a task would.
        std::thread([r, args = req.args_json] { r.ok(args); }).detach();
        // True means the request is taken and the responder will be used, perhaps after this
        // returns. The thread therefore holds its own copies of the responder and the arguments.
        return true;
      }
      if (req.name == "fail") {
        r.fail("it broke");
        return true;
      }
      // The responder stays untouched here: false leaves the reply to the shell, which answers
      // "Command ... not found" with the name as it was sent.
      return false;
    });
  }

  // Registers a listener the way the page does and returns the id the shell gave it. That id is
  // not the handler number: the id appears inside the delivered JSON and is what unlisten takes,
  // the handler number travels beside the JSON in the delivery.
  int listen(std::string event, json target, std::uint64_t handler, std::string window = "main") {
    auto r = app.invoke_sync(window, "plugin:event|listen",
                             json{{"event", event}, {"target", target}, {"handler", handler}}.dump());
    EXPECT_TRUE(r.ok) << r.json;
    return json::parse(r.json).get<int>();
  }
};

}  // namespace

TEST_F(HeadlessBridge, CommandsReachTheDispatcherAndAnswersComeBack) {
  install_dispatcher();
  auto r = app.invoke_sync("main", "echo", R"({"gameId":"x","n":1})");
  EXPECT_TRUE(r.ok);
  // Compared as parsed values, so key order and spacing do not matter.
  EXPECT_EQ(json::parse(r.json), json({{"gameId", "x"}, {"n", 1}}));
  // ASSERT, because the next line indexes the vector.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].window, "main");

  r = app.invoke_sync("main", "fail");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(text_of(r), "it broke");

  // An arguments object is always handed over, empty when none was sent.
  app.invoke_sync("main", "echo", "null");
  EXPECT_EQ(seen.back().args_json, "{}");
}

// Two kinds of refusal are told apart: "not found" for a name nobody handles, and "not allowed by
// ACL" for a plugin command or argument outside the window's permissions. The page sees these
// texts, so they are compared word for word.
TEST_F(HeadlessBridge, RefusalTextsOfTheBridge) {
  // No dispatcher installed yet: every application command is unknown.
  EXPECT_EQ(text_of(app.invoke_sync("main", "logout")), "Command logout not found");
  install_dispatcher();
  auto r = app.invoke_sync("main", "Logout");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(text_of(r), "Command Logout not found");
  EXPECT_EQ(text_of(app.invoke_sync("main", "plugin:window|maximize")),
            "Command plugin:window|maximize not allowed by ACL");
  EXPECT_EQ(text_of(app.invoke_sync("main", "plugin:window|set_size")),
            "Command plugin:window|set_size not allowed by ACL");
  // The argument is what is refused here: the same command succeeds with an https, mailto or
  // unityhub address in OpenerDialogsAndNotifications.
  EXPECT_EQ(text_of(app.invoke_sync("main", "plugin:opener|open_url", R"({"url":"file:///etc/passwd"})")),
            "Command plugin:opener|open_url not allowed by ACL");
  EXPECT_TRUE(app.opened().empty());
  // Granted, but nothing this shell carries.
  EXPECT_EQ(text_of(app.invoke_sync("main", "plugin:menu|new")), "Command plugin:menu|new not found");
  // Arguments have to be an object. An array is turned away before the dispatcher sees it, which
  // is why the count below stays at one.
  EXPECT_FALSE(app.invoke_sync("main", "echo", "[1]").ok);
  EXPECT_EQ(seen.size(), 1u);  // only "Logout" reached the dispatcher
}

// Plugin permissions go by window label, and a window added later has none of those tried here.
// Application commands skip that check and carry the label, so the dispatcher can tell who asked.
TEST_F(HeadlessBridge, AnotherWindowGetsNoPluginCommandsButTheApplicationsOwn) {
  install_dispatcher();
  app.add_window("second");
  EXPECT_EQ(text_of(app.invoke_sync("second", "plugin:window|hide")), "Command plugin:window|hide not allowed by ACL");
  EXPECT_EQ(text_of(app.invoke_sync("second", "plugin:event|listen", R"({"event":"x","handler":1})")),
            "Command plugin:event|listen not allowed by ACL");
  EXPECT_TRUE(app.invoke_sync("second", "echo", "{}").ok);
  EXPECT_EQ(seen.back().window, "second");
}

TEST_F(HeadlessBridge, WindowActionsThePermissionsAllow) {
  EXPECT_TRUE(app.invoke_sync("main", "plugin:window|minimize").ok);
  EXPECT_TRUE(app.window_state("main")->minimized);
  EXPECT_TRUE(app.invoke_sync("main", "plugin:window|start_dragging").ok);
  EXPECT_TRUE(app.invoke_sync("main", "plugin:window|hide").ok);
  // Replies are raw JSON text: a boolean is the bare word, while the title and version below keep
  // their quotes.
  EXPECT_EQ(app.invoke_sync("main", "plugin:window|is_visible").json, "false");
  EXPECT_TRUE(app.invoke_sync("main", "plugin:window|show").ok);
  EXPECT_EQ(app.invoke_sync("main", "plugin:window|is_visible").json, "true");
  EXPECT_EQ(app.invoke_sync("main", "plugin:window|title").json, R"("Orvane Launcher")");
  EXPECT_EQ(app.invoke_sync("main", "plugin:app|version").json, R"("0.6.37")");
  EXPECT_EQ(app.invoke_sync("main", "plugin:notification|is_permission_granted").json, "true");
}

TEST_F(HeadlessBridge, EventsReachTheirListenersWithEventIdAndPayload) {
  // Three listeners on one event that differ only in target. Deliveries come out in the order of
  // registration, which the indexes below rely on.
  int any = listen("update-progress", {{"kind", "Any"}}, 11);
  int win = listen("update-progress", {{"kind", "Window"}, {"label", "main"}}, 12);
  int other = listen("update-progress", {{"kind", "Window"}, {"label", "elsewhere"}}, 13);
  EXPECT_NE(any, win);

  app.emit("update-progress", R"({"kind":"stage","n":1})");
  app.pump();
  auto d = app.take_deliveries();
  ASSERT_EQ(d.size(), 3u);  // an application event reaches every listener
  // The id is the one listen returned for this listener, so the page can match a delivery to its
  // registration.
  EXPECT_EQ(json::parse(d[0].json),
            json({{"event", "update-progress"}, {"id", any}, {"payload", {{"kind", "stage"}, {"n", 1}}}}));
  EXPECT_EQ(d[0].handler, 11u);
  EXPECT_EQ(d[0].window, "main");

  // Aimed at one window, the event skips the listener whose label is "elsewhere": two deliveries
  // instead of three.
  app.emit_to("main", "update-progress", "2");
  app.pump();
  d = app.take_deliveries();
  ASSERT_EQ(d.size(), 2u);  // the window's own and the Any listener
  EXPECT_EQ(d[0].handler, 11u);
  EXPECT_EQ(d[1].handler, 12u);

  // Takes the id, not handler 11. Afterwards an event for the window finds handler 12 alone.
  EXPECT_TRUE(
      app.invoke_sync("main", "plugin:event|unlisten", json{{"event", "update-progress"}, {"eventId", any}}.dump()).ok);
  (void)other;
  app.emit_to("main", "update-progress", "3");
  app.pump();
  d = app.take_deliveries();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].handler, 12u);

  // The space and the exclamation mark make the event name invalid, so the listener is refused at
  // registration.
  EXPECT_FALSE(app.invoke_sync("main", "plugin:event|listen", R"({"event":"bad name!","handler":1})").ok);
}

// The page gets the payload's bytes as they were written; text the shell
// cannot vouch for, or that is not UTF-8, goes out as null.
TEST_F(HeadlessBridge, PayloadTextReachesThePageAsWritten) {
  int id = listen("update-progress", {{"kind", "Any"}}, 7);
  // Chosen so that parsing and writing it again would show: "z" stands before "a", though
  // nlohmann's json sorts keys, and the same letter appears once as an escape and once as plain
  // UTF-8.
  const std::string written = R"({"z":1,"a":[true,null,-0.5],"t":"caf\u00e9 \"q\" é"})";
  struct Case {
    shell::JsonText payload;
    std::string arrives;
  };
  const Case cases[] = {
      {shell::JsonText::written(written), written},    // as the sink wrote it
      {shell::JsonText::checked(written), written},    // read, and passed on as it came
      {shell::JsonText::written("\"\xff\""), "null"},  // a string that is not UTF-8
      {shell::JsonText::checked("{\"a\":"), "null"},   // cut short
      {shell::JsonText::checked("1 2"), "null"},       // two values
  };
  // Each case goes out by both routes, so ten deliveries come from five cases and delivery k
  // belongs to case k / 2: numbers 2 and 3 are case 1.
  for (const auto& c : cases) {
    app.emit("update-progress", c.payload);
    app.emit_to("main", "update-progress", c.payload);
  }
  app.pump();
  auto d = app.take_deliveries();
  ASSERT_EQ(d.size(), 2 * std::size(cases));
  // The whole text is compared, not parsed values, so the key order event, id, payload and the
  // absence of spaces are part of what is checked.
  for (std::size_t k = 0; k < d.size(); ++k)
    EXPECT_EQ(d[k].json, R"({"event":"update-progress","id":)" + std::to_string(id) + R"(,"payload":)" +
                             cases[k / 2].arrives + "}")
        << k;
}

TEST_F(HeadlessBridge, FocusAndBlurGoToTheWindowTarget) {
  listen(std::string(kFocusEvent), {{"kind", "Window"}, {"label", "main"}}, 1);
  listen(std::string(kBlurEvent), {{"kind", "Window"}, {"label", "main"}}, 2);
  // Blur comes first, so handler 2 is expected ahead of handler 1 although it was registered
  // second: events keep the order in which they were raised.
  app.set_window_focus("main", false);
  app.set_window_focus("main", true);
  app.pump();
  auto d = app.take_deliveries();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].handler, 2u);
  EXPECT_EQ(d[1].handler, 1u);
  EXPECT_EQ(json::parse(d[1].json)["event"], "orvane://focus");
}

TEST_F(HeadlessBridge, PageEmitAndTheEmitObserver) {
  std::vector<std::pair<std::string, std::string>> seen_events;
  // The observer hears events from the page and from the application alike, with the payload as
  // JSON text, whether or not anyone listens.
  app.set_emit_observer([&](const std::string& e, const std::string& p) { seen_events.emplace_back(e, p); });
  listen("ping", {{"kind", "Any"}}, 5);
  EXPECT_TRUE(app.invoke_sync("main", "plugin:event|emit", R"({"event":"ping","payload":{"a":1}})").ok);
  app.pump();
  ASSERT_EQ(app.take_deliveries().size(), 1u);
  app.emit("nobody-listens", "[1]");
  // There is no pump after the last emit: the observer is told during the call, while listeners
  // have to wait for the loop.
  ASSERT_EQ(seen_events.size(), 2u);
  EXPECT_EQ(seen_events[1], (std::pair<std::string, std::string>{"nobody-listens", "[1]"}));
}

TEST_F(HeadlessBridge, OpenerDialogsAndNotifications) {
  for (auto url : {"https://orvane.net/x", "mailto:a@b.c", "unityhub://2022.3.1f1/x"})
    EXPECT_TRUE(app.invoke_sync("main", "plugin:opener|open_url", json{{"url", url}}.dump()).ok) << url;
  EXPECT_TRUE(app.invoke_sync("main", "plugin:opener|open_path", R"({"path":"/tmp/any where"})").ok);
  // A path alone may be opened, even one with a space, but naming the program to open it with is
  // refused.
  EXPECT_FALSE(app.invoke_sync("main", "plugin:opener|open_path", R"({"path":"/tmp/x","with":"sh"})").ok);
  // The list holds accepted requests only, in call order: three URLs and one path, without the
  // refused "/tmp/x".
  EXPECT_EQ(app.opened(), (std::vector<std::string>{"https://orvane.net/x", "mailto:a@b.c", "unityhub://2022.3.1f1/x",
                                                    "/tmp/any where"}));

  // With no answer queued the dialog counts as dismissed and the page gets null.
  EXPECT_EQ(app.invoke_sync("main", "plugin:dialog|open", R"({"options":{"directory":true}})").json, "null");
  // Answers are queued as lists. Since the request asks for a single file, the page gets a plain
  // string rather than an array.
  app.queue_open_dialog_answer(std::vector<std::string>{"/picked/Game.exe"});
  EXPECT_EQ(app.invoke_sync("main", "plugin:dialog|open", R"({"options":{"multiple":false}})").json,
            R"("/picked/Game.exe")");

  // Dismissed: the cancel label; custom labels carried through.
  auto r = app.invoke_sync(
      "main", "plugin:dialog|message",
      R"({"message":"Delete?","title":"Sure","kind":"warning","buttons":{"OkCancelCustom":["Delete","Keep"]}})");
  EXPECT_EQ(r.json, R"("Keep")");
  ASSERT_EQ(app.message_dialogs().size(), 1u);
  EXPECT_EQ(app.message_dialogs()[0].kind, MessageKind::warning);
  EXPECT_EQ(app.message_dialogs()[0].ok_label, "Delete");
  app.queue_message_dialog_answer("Ok");
  EXPECT_EQ(app.invoke_sync("main", "plugin:dialog|message", R"({"message":"m","buttons":"OkCancel"})").json,
            R"("Ok")");

  EXPECT_TRUE(
      app.invoke_sync("main", "plugin:notification|notify", R"({"options":{"title":"Done","body":"Installed"}})").ok);
  ASSERT_EQ(app.notifications().size(), 1u);
  EXPECT_EQ(app.notifications()[0].first, "Done");
  EXPECT_EQ(app.notifications()[0].second, "Installed");
  // A desktop that shows none: the page's request hears why.
  app.set_notification_failure("no notification service answered: gone");
  auto refused = app.invoke_sync("main", "plugin:notification|notify", R"({"options":{"title":"Test"}})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, R"("no notification service answered: gone")");
  // The back end's own notification has no request to answer, so the failure surfaces nowhere.
  // Neither failed attempt is recorded, and the count stays at one.
  app.notify("Background", std::nullopt);
  EXPECT_EQ(app.notifications().size(), 1u);
  app.set_notification_failure(std::nullopt);
}

// A back end that runs for hours keeps the latest records only.
TEST_F(HeadlessBridge, RecordsKeepTheLatestOnly) {
  listen("update-progress", {{"kind", "Any"}}, 1);
  // 300 more than the limit, so entries 0 to 299 drop out and the oldest one left is number 300.
  const std::size_t n = HeadlessShell::kKeptRecords + 300;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    app.emit("update-progress", k);
    app.notify("n" + k, std::nullopt);
    (void)app.open_external("https://orvane.net/" + k, std::nullopt);
    shell::MessageDialogOptions dialog;
    dialog.message = "m" + k;
    // The answer is of no interest, but the dialog still needs a callback.
    app.message_dialog(std::move(dialog), [](std::string) {});
  }
  app.pump();
  const auto opened = app.opened();
  ASSERT_EQ(opened.size(), HeadlessShell::kKeptRecords);
  EXPECT_EQ(opened.front(), "https://orvane.net/300");
  EXPECT_EQ(opened.back(), "https://orvane.net/" + std::to_string(n - 1));
  ASSERT_EQ(app.notifications().size(), HeadlessShell::kKeptRecords);
  EXPECT_EQ(app.notifications().back().first, "n" + std::to_string(n - 1));
  ASSERT_EQ(app.message_dialogs().size(), HeadlessShell::kKeptRecords);
  EXPECT_EQ(app.message_dialogs().front().message, "m300");
  const auto delivered = app.take_deliveries();
  ASSERT_EQ(delivered.size(), HeadlessShell::kKeptRecords);
  EXPECT_EQ(json::parse(delivered.back().json)["payload"], n - 1);
  // Taking deliveries empties the record, unlike opened, notifications and message_dialogs, which
  // are only read.
  EXPECT_TRUE(app.take_deliveries().empty());
}

TEST_F(HeadlessBridge, TheOverlayIsKeptAndRecordedAndMalformedOnesAreRefused) {
  std::vector<std::pair<std::string, std::string>> records;
  HeadlessShell::Observer observer;
  // Set before the first overlay, so the list compared at the end covers every call of this test.
  observer.recorded = [&](std::string_view what, const std::string& detail) { records.emplace_back(what, detail); };
  app.set_observer(std::move(observer));

  // Four bytes to a pixel in RGBA order: 2 x 1 pixels need exactly these 8 bytes.
  const OverlayImage image{2, 1, {0x00, 0x10, 0xff, 0x7b, 1, 2, 3, 4}};
  ASSERT_TRUE(app.set_overlay("main", image));
  EXPECT_EQ(app.window_state("main")->overlay, image);
  ASSERT_TRUE(app.set_window_title("main", "Orvane Launcher - 2 unread messages"));
  ASSERT_TRUE(app.set_overlay("main", std::nullopt));
  EXPECT_EQ(app.window_state("main")->overlay, std::nullopt);

  struct Refusal {
    std::string window;
    OverlayImage image;
    std::string error;
  };
  // In turn: 4 bytes where 2 x 1 pixels need 8, an image without area, negative sides, and a sound
  // image for a window that does not exist.
  const Refusal refusals[] = {
      {"main", {2, 1, {1, 2, 3, 4}}, std::string(kMalformedOverlayText)},
      {"main", {0, 0, {}}, std::string(kMalformedOverlayText)},
      {"main", {-1, -4, {1, 2, 3, 4}}, std::string(kMalformedOverlayText)},
      {"elsewhere", image, "no window labelled elsewhere"},
  };
  for (const auto& r : refusals) {
    auto set = app.set_overlay(r.window, r.image);
    ASSERT_FALSE(set) << r.window << " " << r.image.width;
    EXPECT_EQ(set.error(), r.error);
  }
  // Clearing an overlay needs an existing window as much as setting one does.
  EXPECT_FALSE(app.set_overlay("elsewhere", std::nullopt));
  EXPECT_FALSE(app.set_window_title("elsewhere", "x"));
  EXPECT_EQ(app.window_state("main")->overlay, std::nullopt);

  // Three records for the three calls that succeeded; refused ones leave none. Pixels are written
  // as lowercase hex, two digits a byte, so 0x00, 0x10, 0xff, 0x7b begin the text as 0010ff7b, and
  // a cleared overlay is recorded as null.
  EXPECT_EQ(records, (std::vector<std::pair<std::string, std::string>>{
                         {"overlay", R"({"image":{"height":1,"rgba":"0010ff7b01020304","width":2},"window":"main"})"},
                         {"title", R"({"title":"Orvane Launcher - 2 unread messages","window":"main"})"},
                         {"overlay", R"({"image":null,"window":"main"})"},
                     }));
}

TEST_F(HeadlessBridge, CloseHidesTheWindowAndTheTrayBringsItBackOrQuits) {
  ASSERT_TRUE(build_tray_and_hook_main_window(app));
  // Minimised before it is closed, so that "show" has two things to undo: the hiding and the
  // minimising.
  app.minimize_window("main");
  // True although the window survives: the hook set up with the tray turns the close into hiding.
  EXPECT_TRUE(app.request_close("main"));
  app.pump();
  ASSERT_TRUE(app.window_state("main"));  // still there, only hidden
  EXPECT_FALSE(app.window_state("main")->visible);

  app.activate_tray_item("show");
  app.pump();
  auto s = *app.window_state("main");
  EXPECT_TRUE(s.visible);
  EXPECT_FALSE(s.minimized);
  EXPECT_TRUE(s.focused);

  // Only a left click on release shows the window.
  app.hide_window("main");
  // Each of these misses the condition in one respect: wrong button, press instead of release,
  // double click instead of click. The unknown menu item is ignored as well. The pump before the
  // check lets any queued effect show itself.
  app.tray_icon_event({TrayIconEvent::Kind::click, MouseButton::right, ButtonState::up});
  app.tray_icon_event({TrayIconEvent::Kind::click, MouseButton::left, ButtonState::down});
  app.tray_icon_event({TrayIconEvent::Kind::double_click, MouseButton::left, ButtonState::up});
  app.activate_tray_item("unknown");
  app.pump();
  EXPECT_FALSE(app.window_state("main")->visible);
  app.tray_icon_event({TrayIconEvent::Kind::click, MouseButton::left, ButtonState::up});
  app.pump();
  EXPECT_TRUE(app.window_state("main")->visible);

  // The page's own close request takes the same road.
  EXPECT_TRUE(app.invoke_sync("main", "plugin:window|close").ok);
  EXPECT_FALSE(app.window_state("main")->visible);

  // With no tray host nothing could bring a hidden window back: it is
  // minimised instead, whether closed or put away for a game.
  app.set_tray_host(false);
  show_main_window(app);
  app.pump();
  EXPECT_TRUE(app.request_close("main"));
  app.pump();
  EXPECT_TRUE(app.window_state("main")->visible);
  EXPECT_TRUE(app.window_state("main")->minimized);
  // Restores the window first, or the minimised state left by the close would satisfy the checks
  // below by itself.
  show_main_window(app);
  // The thread is joined before the loop is pumped, so putting the window away must not wait for
  // the loop: a call that did would hang here.
  std::thread([this] { put_main_window_away(app); }).join();
  app.pump();
  EXPECT_TRUE(app.window_state("main")->visible);
  EXPECT_TRUE(app.window_state("main")->minimized);

  // The quit is requested before run starts, so run returns at once with exit code 0.
  app.activate_tray_item("quit");
  EXPECT_EQ(app.run(), 0);
}

TEST_F(HeadlessBridge, ShowMainWindowWithoutTheWindowDoesNothing) {
  // The handler's result decides: false lets the close go through and the window is destroyed,
  // whereas the tray's hook keeps it.
  app.set_close_requested_handler("main", [] { return false; });
  EXPECT_TRUE(app.request_close("main"));  // really closed
  EXPECT_FALSE(app.has_window("main"));
  show_main_window(app);
  EXPECT_FALSE(app.has_window("main"));
}

TEST_F(HeadlessBridge, SecondStartShowsTheWindowAndHandsLinksToTheDeepLinkPlugin) {
  std::vector<std::string> links;
  app.listen_native(std::string(kDeepLinkEvent), [&](const std::string& p) { links.push_back(p); });
  // Decides whether a second start leaves the window alone. Only launch links match, so the auth
  // link further down still brings the window up.
  auto is_launch_link = [](std::string_view a) { return a.starts_with("k-launcher://launch/"); };
  app.set_second_instance_handler([&](const std::vector<std::string>& args, const std::string& cwd) {
    on_second_instance(app, args, cwd, is_launch_link);
  });

  app.hide_window("main");
  // The first argument is the program itself. With nothing after it there is no link, and the
  // start merely shows the window.
  app.deliver_second_instance({"/usr/bin/orvane-launcher"}, "/tmp");
  app.pump();
  EXPECT_TRUE(app.is_window_visible("main"));
  EXPECT_TRUE(links.empty());

  app.hide_window("main");
  app.deliver_second_instance({"/usr/bin/orvane-launcher", "k-launcher://launch/abc?mode=vr"}, "/tmp");
  app.pump();
  EXPECT_FALSE(app.is_window_visible("main"));  // the launch flow decides
  ASSERT_EQ(links.size(), 1u);
  // The payload is a JSON array of URLs, even for a single link.
  EXPECT_EQ(links[0], R"(["k-launcher://launch/abc?mode=vr"])");

  app.deliver_second_instance({"/usr/bin/orvane-launcher", "k-launcher://auth/callback?code=1"}, "/tmp");
  app.pump();
  EXPECT_TRUE(app.is_window_visible("main"));
  ASSERT_EQ(links.size(), 2u);
  // The plugin also remembers the latest link, so a page that was not yet listening can ask for
  // it.
  EXPECT_EQ(app.invoke_sync("main", "plugin:deep-link|get_current").json, R"(["k-launcher://auth/callback?code=1"])");

  // Not a link of a registered scheme, or more than one argument: no new URL.
  app.deliver_second_instance({"/usr/bin/orvane-launcher", "https://orvane.net"}, "/tmp");
  app.deliver_second_instance({"/usr/bin/orvane-launcher", "k-launcher://a", "x"}, "/tmp");
  app.pump();
  EXPECT_EQ(links.size(), 2u);
}

// Links reach the back end's router from the desktop only: the page's own
// event of that name is refused, whichever way it is emitted.
TEST_F(HeadlessBridge, ThePageCannotRaiseTheDeepLinkEvent) {
  std::vector<std::string> links;
  app.listen_native(std::string(kDeepLinkEvent), [&](const std::string& p) { links.push_back(p); });
  // The same array form that a real link arrives in, so it is the event's name and not the
  // payload's shape that gets it refused.
  const json forged = json::array({"k-launcher://kpm/addRepo?url=https%3A%2F%2Fevil.example%2F"});
  for (const auto& [cmd, args] :
       {std::pair{"plugin:event|emit", json{{"event", kDeepLinkEvent}, {"payload", forged}}},
        std::pair{"plugin:event|emit_to",
                  json{{"event", kDeepLinkEvent}, {"target", {{"kind", "Any"}}}, {"payload", forged}}}}) {
    auto r = app.invoke_sync("main", cmd, args.dump());
    EXPECT_FALSE(r.ok) << cmd;
    EXPECT_EQ(text_of(r), "Event deep-link://new-url comes from the desktop only") << cmd;
  }
  app.pump();
  EXPECT_TRUE(links.empty());

  // The same kind of link passed as a program argument does reach the native listener, which shows
  // that the listener above was working and simply heard nothing.
  app.deliver_deep_link_args({"/usr/bin/orvane-launcher", "k-launcher://kpm/addRepo?url=x"});
  app.pump();
  EXPECT_EQ(links, std::vector<std::string>{R"(["k-launcher://kpm/addRepo?url=x"])"});
}

// A thread the shell does not own (a game's exit watcher) may outlive it.
TEST(HeadlessShellPoster, WorkFromAnotherThreadRunsWhileTheShellLivesAndIsDroppedAfter) {
  std::atomic<int> ran = 0;
  // Declared outside the block so that it outlives the shell, as a watcher thread's copy may.
  Shell::Poster to_shell;
  {
    HeadlessShell app(headless_context());
    to_shell = app.poster();
    // Adds 1 on the event loop and 100 elsewhere, so a total of exactly 1 proves both that the
    // work ran once and that it ran on the right thread.
    std::thread([&] { to_shell([&](Shell& shell) { ran += shell.on_event_loop() ? 1 : 100; }); }).join();
    // Pumps until the work has run rather than a fixed number of times.
    app.pump([&] { return ran.load() != 0; });
    EXPECT_EQ(ran.load(), 1);
  }
  // The shell is gone by now. The call itself remains valid, but its work is dropped: the total
  // stays 1 instead of becoming 11.
  std::thread([&] { to_shell([&](Shell&) { ran += 10; }); }).join();
  EXPECT_EQ(ran.load(), 1);
}

TEST(HeadlessShellFiles, AutostartAndSchemeRegistrationWriteXdgEntries) {
  // Created before the shell, so the entries land in a temporary home and that home is still there
  // when the shell is destroyed.
  test_support::TempEnv env;
  HeadlessShell app(headless_context());
  namespace fs = std::filesystem;
  EXPECT_FALSE(app.autostart_is_enabled());
  ASSERT_TRUE(app.autostart_enable());
  EXPECT_TRUE(app.autostart_is_enabled());
  EXPECT_EQ(app.invoke_sync("main", "plugin:autostart|is_enabled").json, "true");
  auto entry = env.home() / ".config/autostart/com.orvane.launcher.desktop";
  std::ifstream in(entry);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  // The build folder's path needs no quotes, so the entry has none.
  EXPECT_NE(content.find("\nExec=" + fs::read_symlink("/proc/self/exe").string() + "\n"), std::string::npos) << content;
  EXPECT_NE(content.find("\nIcon=com.orvane.launcher\n"), std::string::npos) << content;
  ASSERT_TRUE(app.autostart_disable());
  // Disabling removes the file itself rather than marking the entry as off.
  EXPECT_FALSE(fs::exists(entry));

  ASSERT_TRUE(app.register_scheme("k-launcher"));
  ASSERT_TRUE(app.register_scheme("k-launcher"));  // idempotent
  std::ifstream desktop(env.home() / ".local/share/applications/com.orvane.launcher.desktop");
  std::string d((std::istreambuf_iterator<char>(desktop)), {});
  EXPECT_NE(d.find("MimeType=x-scheme-handler/k-launcher;\n"), std::string::npos);
  // The opener puts the URL in place of %u. The autostart entry above has none: its Exec line ends
  // right after the path.
  EXPECT_NE(d.find(" %u\n"), std::string::npos);
  std::ifstream mime(env.home() / ".config/mimeapps.list");
  std::string m((std::istreambuf_iterator<char>(mime)), {});
  // The whole file is compared, so the second registration is shown to add neither a repeated line
  // nor a second section.
  EXPECT_EQ(m, "[Default Applications]\nx-scheme-handler/k-launcher=com.orvane.launcher.desktop\n");
  // A space cannot be part of a URL scheme, so the name is refused.
  EXPECT_FALSE(app.register_scheme("bad scheme"));
}
