// The launcher in the real engine: WebKitGTK in a GTK window under Xvfb, on a
// session bus, with a window manager where the test needs one. What a
// Chromium run of the page cannot show: the page's native controls as this
// engine draws them, the chat's message list taking the focus, the tray
// item's icon, the window kept reachable without a tray, and a sign-in link
// handed back through the desktop's opener.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "frontend/assets.hpp"
#include "lib.hpp"
#include "logging/capture.hpp"
#include "main_loop.hpp"
#include "platform/single_instance.hpp"
#include "road_chat.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/main_window.hpp"
#include "status_notifier_host.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/command.hpp"
#include "test-support/conversation.hpp"
#include "test-support/fake_service.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using test_support::read_file;

const fs::path shots = test_support::build_dir() / "engine";

using shell_test::pump_until;

// The JSON value of an expression in the main window's page.
json page_value(shell::Shell& app, const std::string& expression) {
  std::optional<std::expected<std::string, std::string>> out;
  shell::evaluate_in_page(app, "main", expression,
                          [&](std::expected<std::string, std::string> r) { out = std::move(r); });
  if (!pump_until([&] { return out.has_value(); })) return "no answer from the page";
  if (!*out) return "script failed: " + out->error();
  return json::parse(**out, nullptr, false);
}

// Waits until the page shows `text` somewhere.
bool page_shows(shell::Shell& app, const std::string& text) {
  return pump_until([&] {
    return page_value(app, "document.body ? document.body.innerText : ''").get<std::string>().find(text) !=
           std::string::npos;
  });
}

void screenshot(const std::string& name) {
  fs::create_directories(shots);
  // Let the compositor draw what the page laid out last.
  pump_until([] { return false; }, 2s);
  auto r = shell::save_screen_png((shots / name).string());
  EXPECT_TRUE(r) << (r ? "" : r.error());
}

// The launcher's window shell with the real page and the real back end.
struct Launcher {
  logging::LogCapture logs;
  std::unique_ptr<shell::Shell> app;
  std::optional<orvane::Backend> backend;

  Launcher() {
    auto created = shell::create_gtk_shell(shell::build_app_context(frontend::embedded_assets()), {"orvane-launcher"});
    if (!created) {
      ADD_FAILURE() << created.error();
      return;
    }
    app = std::move(*created);
    auto started = orvane::start_backend(*app, orvane::load_backend_inputs(logs.log_reload(), false));
    if (!started) {
      ADD_FAILURE() << started.error();
      return;
    }
    backend.emplace(std::move(*started));
  }
};

shell::Shell& app_of(Launcher& l) { return *l.app; }

// The design system's colour of a custom property, as the engine computes it.
std::string token_colour(shell::Shell& app, const std::string& token) {
  return page_value(app,
                    "(() => { const d = document.createElement('div'); d.style.color = 'hsl(var(" + token +
                        "))'; document.body.append(d); const c = getComputedStyle(d).color; d.remove(); return c; })()")
      .get<std::string>();
}

// Presses or releases the pointer's first button over a point of the main
// window's page (CSS pixels) through the X server, as a user would: the
// engine opens its own popups only for such a press.
void pointer_at(shell::Shell& app, double x, double y, const char* what) {
  auto info = app.window_info("main");
  ASSERT_TRUE(info);
  const auto r = test_support::run_command({"xdotool", "mousemove", std::to_string(info->x + static_cast<int>(x)),
                                            std::to_string(info->y + static_cast<int>(y)), what, "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

// Clicks the first element matching `selector` (and holding `text`, when given) from the page.
json click(shell::Shell& app, const std::string& selector, const std::string& text = "") {
  return page_value(app, "(() => { const e = [...document.querySelectorAll(" + json(selector).dump() +
                             ")].find(e => !" + json(text).dump() + " || e.textContent.trim() === " +
                             json(text).dump() + "); if (!e) return false; e.click(); return true; })()");
}

bool present(shell::Shell& app, const std::string& selector) {
  return pump_until([&] { return page_value(app, "!!document.querySelector(" + json(selector).dump() + ")") == true; });
}

// A window manager, for the window's minimised state.
struct WindowManager {
  int pid = -1;
  WindowManager() {
    pid = test_support::spawn_piped({"openbox", "--sm-disable"}).pid;
    // It announces itself on the root window once it manages the screen.
    pump_until([] {
      return test_support::run_command({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, {},
                                       test_support::ExpectedEnd::any())
                 .out.find("window id") != std::string::npos;
    });
  }
  ~WindowManager() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// A notification server on the session bus that reads markup in bodies and
// prints each notification it is given as a JSON line.
constexpr std::string_view recording_notifications = R"(
import json, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
IFACE = "org.freedesktop.Notifications"
class Server(dbus.service.Object):
    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        print(json.dumps({"summary": str(summary), "body": str(body), "icon": str(icon),
                          "actions": [str(a) for a in actions], "hints": sorted(str(k) for k in hints)}), flush=True)
        return 1
    @dbus.service.method(IFACE, out_signature="as")
    def GetCapabilities(self):
        return ["body", "body-markup", "body-hyperlinks", "body-images"]
    @dbus.service.method(IFACE, out_signature="ssss")
    def GetServerInformation(self):
        return ("recorder", "tests", "1", "1.2")
    @dbus.service.method(IFACE, in_signature="u")
    def CloseNotification(self, id):
        pass
name = dbus.service.BusName(IFACE, bus, do_not_queue=True)
Server(bus, "/org/freedesktop/Notifications")
loop = GLib.MainLoop()
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, lambda *a: loop.quit())
print("ready", flush=True)
loop.run()
)";

}  // namespace

// What reaches the desktop is plain text: markup, links and images in a
// title or body (a chat message, a program's name) arrive escaped.
TEST(RealEngine, NotificationsReachTheDesktopAsPlainText) {
  test_support::TempEnv env;
  test_support::Conversation server({"/usr/bin/python3", "-c", std::string(recording_notifications)});
  ASSERT_TRUE(server.wait_for([](const std::string& l) { return l == "ready"; }));
  Launcher l;
  ASSERT_TRUE(l.backend);
  std::optional<std::expected<void, std::string>> done;
  l.app->show_notification(
      "Tom & <i>Jerry</i>",
      R"(<b>x</b> <a href="https://example.invalid/">y</a> <img src="file:///etc/hostname"> & 'z')",
      [&](std::expected<void, std::string> r) { done = std::move(r); });
  ASSERT_TRUE(pump_until([&] { return done.has_value(); }));
  ASSERT_TRUE(*done) << done->error();
  auto line = server.wait_for([](const std::string& l) { return l.starts_with("{"); });
  ASSERT_TRUE(line);
  const json shown = json::parse(*line);
  EXPECT_EQ(shown["summary"], "Tom &amp; &lt;i&gt;Jerry&lt;/i&gt;");
  EXPECT_EQ(shown["body"],
            "&lt;b&gt;x&lt;/b&gt; &lt;a href=&quot;https://example.invalid/&quot;&gt;y&lt;/a&gt; "
            "&lt;img src=&quot;file:///etc/hostname&quot;&gt; &amp; &apos;z&apos;");
  EXPECT_EQ(shown["actions"], json::array());
  for (const auto& hint : shown["hints"]) EXPECT_TRUE(hint != "image-path" && hint != "image-data") << hint;

  // The launcher's icon goes with it as a file: the server runs with the
  // desktop's folders, whose icon theme need not hold this user's.
  const std::string icon = shown["icon"];
  ASSERT_TRUE(icon.starts_with("file:///")) << icon;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(icon.substr(7).c_str(), nullptr);
  ASSERT_TRUE(pixbuf) << icon;
  EXPECT_GE(gdk_pixbuf_get_width(pixbuf), 48);
  g_object_unref(pixbuf);
  EXPECT_NE(std::ranges::find(shown["hints"], "desktop-entry"), shown["hints"].end()) << shown["hints"];
}

TEST(RealEngine, SignInScreenAndTheNativeControlsInTheDesignSystemsColours) {
  test_support::TempEnv env;
  Launcher l;
  ASSERT_TRUE(l.backend);
  shell::Shell& app = *l.app;
  ASSERT_TRUE(page_shows(app, "Sign in to play"));
  screenshot("engine-sign-in.png");

  // A select and a radio button as the page's stylesheet draws them here.
  const json controls = page_value(app, R"((() => {
    const s = document.createElement('select');
    s.innerHTML = '<option>All repositories</option>';
    const r = document.createElement('input');
    r.type = 'radio';
    const c = document.createElement('input');
    c.type = 'radio';
    c.checked = true;
    document.body.append(s, r, c);
    const cs = getComputedStyle(s), rs = getComputedStyle(r), ks = getComputedStyle(c);
    const out = {
      scheme: getComputedStyle(document.documentElement).colorScheme,
      select: { appearance: cs.appearance || cs.webkitAppearance, background: cs.backgroundColor, color: cs.color,
                arrow: cs.backgroundImage.startsWith('url(') },
      radio: { appearance: rs.appearance || rs.webkitAppearance, background: rs.backgroundColor, border: rs.borderTopColor,
               dot: getComputedStyle(c, '::before').backgroundColor, checkedBorder: ks.borderTopColor },
    };
    s.remove(); r.remove(); c.remove();
    return out;
  })())");
  const std::string control = token_colour(app, "--control"), text = token_colour(app, "--text"),
                    brand = token_colour(app, "--brand"), line = token_colour(app, "--line-strong");
  EXPECT_EQ(controls["scheme"], "dark");
  EXPECT_EQ(controls["select"]["appearance"], "none");
  EXPECT_EQ(controls["select"]["background"], control);
  EXPECT_EQ(controls["select"]["color"], text);
  EXPECT_EQ(controls["select"]["arrow"], true);
  EXPECT_EQ(controls["radio"]["appearance"], "none");
  EXPECT_EQ(controls["radio"]["background"], control);
  EXPECT_EQ(controls["radio"]["border"], line);
  EXPECT_EQ(controls["radio"]["dot"], brand);
  EXPECT_EQ(controls["radio"]["checkedBorder"], brand);

  // The sign-in menu's endpoint choice (developer mode) is a group of real radios.
  ASSERT_EQ(page_value(app, "window.__ORVANE__.invoke('set_dev_mode', {enabled: true}).then(() => true)"), true);
  page_value(app, "(window.__before_reload = true, location.reload(), true)");
  ASSERT_TRUE(pump_until([&] { return page_value(app, "window.__before_reload === undefined") == true; }));
  ASSERT_TRUE(page_shows(app, "Sign in to play"));
  ASSERT_EQ(click(app, "button[aria-label='Sign-in settings']"), true);
  ASSERT_TRUE(present(app, "input[type=radio][name=api-endpoint]"));
  const json radios = page_value(app, R"([...document.querySelectorAll('input[name=api-endpoint]')].map(r =>
    ({checked: r.checked, background: getComputedStyle(r).backgroundColor, border: getComputedStyle(r).borderTopColor})))");
  ASSERT_GE(radios.size(), 2u) << radios;
  for (const auto& r : radios) {
    EXPECT_EQ(r["background"], control) << r;
    EXPECT_EQ(r["border"], r["checked"] == true ? brand : line) << r;
  }
  screenshot("engine-radios.png");
}

// The engine would draw a native tooltip on the screen, where it may cross
// the window's edges; the page draws its own, inside the window.
TEST(RealEngine, AHoverTextAtTheWindowsEdgeShowsInsideTheWindow) {
  test_support::TempEnv env;
  Launcher l;
  ASSERT_TRUE(l.backend);
  shell::Shell& app = *l.app;
  ASSERT_TRUE(present(app, "button[aria-label='Hide to system tray']"));
  const json box = page_value(app, R"((() => {
    const r = document.querySelector("button[aria-label='Hide to system tray']").getBoundingClientRect();
    return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })())");
  auto info = app.window_info("main");
  ASSERT_TRUE(info);
  // A real pointer over the button, through the X server.
  const auto moved = test_support::run_command({"xdotool", "mousemove",
                                                std::to_string(info->x + static_cast<int>(box["x"].get<double>())),
                                                std::to_string(info->y + static_cast<int>(box["y"].get<double>()))});
  ASSERT_EQ(moved.exit_code, 0) << moved.err;
  ASSERT_TRUE(present(app, "[role=tooltip]"));
  const json tip = page_value(app, R"((() => {
    const t = document.querySelector('[role=tooltip]'), r = t.getBoundingClientRect();
    return {text: t.textContent, left: r.left, top: r.top, right: r.right, bottom: r.bottom,
            width: document.documentElement.clientWidth, height: document.documentElement.clientHeight}; })())");
  EXPECT_EQ(tip["text"], "Hide to system tray");
  EXPECT_GE(tip["left"].get<double>(), 0) << tip;
  EXPECT_GE(tip["top"].get<double>(), 0) << tip;
  EXPECT_LE(tip["right"].get<double>(), tip["width"].get<double>()) << tip;
  EXPECT_LE(tip["bottom"].get<double>(), tip["height"].get<double>()) << tip;
  EXPECT_EQ(page_value(app, "document.querySelectorAll('[title]').length"), 0);
  screenshot("engine-tooltip.png");
}

TEST(RealEngine, TheLibraryRendersWithASession) {
  test_support::TempEnv env;
  test_support::FakeService svc;
  svc.reply_rest("GET", "/v1/client/library", "[]");
  env.set("TOLMEK__API__BASE_URL", svc.base_url());
  env.set("TOLMEK__REQUIRE_LOGIN", "false");  // a placeholder session, signed in without the service
  Launcher l;
  ASSERT_TRUE(l.backend);
  ASSERT_TRUE(
      pump_until([&] { return page_value(*l.app, "!!document.querySelector('[aria-label=\"Library\"]')") == true; }));
  screenshot("engine-library.png");

  // The Packages tab with its repository filter opened by a real click.
  ASSERT_EQ(page_value(app_of(l),
                       "window.__ORVANE__.invoke('kpm_set_prefs', {update: {setupComplete: true}}).then(() => true)"),
            true);
  ASSERT_EQ(click(app_of(l), "button[aria-label=Create]"), true);
  ASSERT_TRUE(present(app_of(l), "[aria-label='Create sections']"));
  ASSERT_EQ(click(app_of(l), "[aria-label='Create sections'] button", "Packages"), true);
  ASSERT_TRUE(present(app_of(l), "select[aria-label=Repository]"));
  const json box = page_value(
      app_of(l), R"((() => { const r = document.querySelector('select[aria-label=Repository]').getBoundingClientRect();
    return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })())");
  // Held down: a release over the list would choose the entry under it.
  pointer_at(app_of(l), box["x"].get<double>(), box["y"].get<double>(), "mousedown");
  screenshot("engine-packages-filter.png");
  pointer_at(app_of(l), box["x"].get<double>(), box["y"].get<double>(), "mouseup");
}

// WebKitGTK does not make a scrolling box focusable by itself: the message
// list has to take the focus for the keys to scroll it.
TEST(RealEngine, AConversationsMessageListTakesTheFocus) {
  test_support::TempEnv env;
  test_support::FakeService svc;
  svc.reply_rest("GET", "/v1/client/library", "[]");
  road::RoadChat chat("u-dev", "dev");
  env.set("TOLMEK__API__BASE_URL", svc.base_url());
  env.set("TOLMEK__REQUIRE_LOGIN", "false");
  env.set("TOLMEK__CHAT__API_URL", chat.base_url());
  Launcher l;
  ASSERT_TRUE(l.backend);
  shell::Shell& app = *l.app;
  ASSERT_TRUE(present(app, "[aria-label=\"Library\"]"));
  // The first button that holds `text` among others.
  const auto click_holding = [&](const std::string& selector, const std::string& text) {
    return page_value(app, "(() => { const e = [...document.querySelectorAll(" + json(selector).dump() +
                               ")].find(e => e.textContent.includes(" + json(text).dump() +
                               ")); if (!e) return false; e.click(); return true; })()");
  };
  ASSERT_TRUE(pump_until([&] { return click_holding("button", "Friends & Chat") == true; }));
  ASSERT_TRUE(pump_until([&] { return click_holding("aside[aria-label=Messages] button", "Bo") == true; }));
  ASSERT_TRUE(present(app, "[role=log]"));
  ASSERT_TRUE(page_shows(app, "Up for a round of Tolmek?"));
  EXPECT_EQ(page_value(app, R"((() => { const log = document.querySelector('[role=log]'); log.focus();
    return document.activeElement === log; })())"),
            true);
  screenshot("engine-chat.png");
}

TEST(RealEngine, TheTrayItemHasTheIconAndItsMenuShowsAndQuits) {
  test_support::TempEnv env;
  shell_test::StatusNotifierHost host;
  ASSERT_TRUE(host.ok());
  Launcher l;
  ASSERT_TRUE(l.backend);
  shell::Shell& app = *l.app;
  ASSERT_TRUE(pump_until([&] { return !host.items().empty(); }));
  EXPECT_TRUE(app.has_tray_host());

  // The item's properties come from its owner: ask from another thread while
  // this one serves it.
  const auto item = host.items()[0];
  auto as_host = [](const std::function<void()>& ask) {
    std::atomic<bool> done = false;
    std::thread t([&] {
      ask();
      done = true;
    });
    pump_until([&] { return done.load(); });
    t.join();
  };
  std::optional<std::string> icon, theme_path, title;
  std::vector<shell_test::StatusNotifierHost::MenuEntry> menu;
  as_host([&] {
    icon = host.string_property(item, "IconName");
    theme_path = host.string_property(item, "IconThemePath");
    title = host.string_property(item, "Title");
    menu = host.menu(item);
  });
  EXPECT_EQ(title, "Orvane Launcher");
  ASSERT_EQ(icon, "com.orvane.launcher");
  // The name is in the user's icon theme at every size, and the item names
  // that theme's folder: a host whose own search path does not hold this
  // user's data folder (another HOME, another XDG_DATA_HOME) still finds it.
  ASSERT_EQ(theme_path, (env.home() / ".local/share/icons").string());
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const fs::path file = fs::path(*theme_path) / "hicolor" / (std::to_string(size) + "x" + std::to_string(size)) /
                          "apps" / (*icon + ".png");
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    ASSERT_TRUE(pixbuf) << file;
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), size);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), size);
    g_object_unref(pixbuf);
  }
  EXPECT_TRUE(fs::exists(env.home() / ".local/share/icons/hicolor/scalable/apps" / (*icon + ".svg")));

  // With a host, closing hides the window; the menu the host shows brings it
  // back and quits.
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].label, "Show Orvane Launcher");
  EXPECT_EQ(menu[1].label, "Quit Launcher");
  ASSERT_TRUE(pump_until([&] { return app.is_window_visible("main"); }));
  app.request_close("main");
  ASSERT_TRUE(pump_until([&] { return !app.is_window_visible("main"); }));
  as_host([&] { EXPECT_TRUE(host.click(item, menu[0].id)); });
  ASSERT_TRUE(pump_until([&] { return app.is_window_visible("main"); }));
  std::thread quit([&] { EXPECT_TRUE(host.click(item, menu[1].id)); });
  EXPECT_EQ(app.run(), 0);
  quit.join();
}

TEST(RealEngine, ClosingWithoutATrayHostLeavesTheWindowMinimised) {
  test_support::TempEnv env;
  WindowManager wm;
  Launcher l;
  ASSERT_TRUE(l.backend);
  shell::Shell& app = *l.app;
  EXPECT_FALSE(app.has_tray_host());
  ASSERT_TRUE(pump_until([&] { return app.is_window_visible("main"); }));
  app.request_close("main");
  ASSERT_TRUE(pump_until([&] {
    auto info = app.window_info("main");
    return info && info->minimized;
  }));
  EXPECT_TRUE(app.is_window_visible("main")) << "still in the task list";
  shell::show_main_window(app);
  ASSERT_TRUE(pump_until([&] {
    auto info = app.window_info("main");
    return info && !info->minimized;
  }));
}

// The page draws the title bar: a double click on its drag region reaches
// the page whole (the first press does not take the pointer away) and
// maximises the window through the window manager.
TEST(RealEngine, ADoubleClickOnTheTitleBarMaximises) {
  test_support::TempEnv env;
  WindowManager wm;
  Launcher l;
  ASSERT_TRUE(l.backend);
  shell::Shell& app = *l.app;
  ASSERT_TRUE(page_shows(app, "Sign in to play"));
  page_value(app,
             "(window.__seen = [], ['mousedown', 'dblclick'].forEach(t => document.addEventListener(t, e =>"
             " window.__seen.push(t + ' ' + e.detail), true)), true)");
  auto info = app.window_info("main");
  ASSERT_TRUE(info);
  ASSERT_FALSE(info->maximized);
  // An empty stretch of the top bar, left of its buttons.
  const auto r = test_support::run_command({"xdotool", "mousemove", std::to_string(info->x + 300),
                                            std::to_string(info->y + 20), "click", "--repeat", "2", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(pump_until([&] {
    auto now = app.window_info("main");
    return now && now->maximized;
  }));
  EXPECT_EQ(page_value(app, "window.__seen"), json({"mousedown 1", "mousedown 2", "dblclick 2"}));
}

// The running launcher, started as the desktop would, gets a sign-in link
// that a browser hands to xdg-open (on a desktop it does not recognise) or to
// gio.
TEST(RealEngine, ASignInLinkThroughTheDesktopsOpenerReachesTheRunningLauncher) {
  test_support::TempEnv env;
  env.set("NO_COLOR", "1");
  env.set("XDG_CURRENT_DESKTOP", std::nullopt);
  env.set("DESKTOP_SESSION", std::nullopt);
  const fs::path out = env.root() / "launcher.out";
  std::vector<std::string> argv{test_support::program_path("orvane-launcher")};
  std::vector<char*> a{argv[0].data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, a[0], &fa, nullptr, a.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{pid};

  platform::SingleInstanceConfig instance;
  ASSERT_TRUE(pump_until([&] {
    return platform::probe_instance(instance) == platform::InstanceState::Ready &&
           read_file(out).find("registered deep-link scheme") != std::string::npos;
  })) << read_file(out);

  auto received = [&] {
    const std::string text = read_file(out);
    std::size_t n = 0;
    for (auto p = text.find("received deep link"); p != std::string::npos; p = text.find("received deep link", p + 1))
      ++n;
    return n;
  };
  int n = 0;
  for (std::vector<std::string> opener :
       {std::vector<std::string>{"xdg-open"}, std::vector<std::string>{"gio", "open"}}) {
    SCOPED_TRACE(opener[0]);
    opener.push_back("k-launcher://auth?code=secret-code-" + std::to_string(++n) + "&state=s");
    auto r = test_support::run_command(opener);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(pump_until([&] { return received() == static_cast<std::size_t>(n); })) << read_file(out);
  }
  const std::string text = read_file(out);
  EXPECT_NE(text.find("auth"), std::string::npos);
  EXPECT_EQ(text.find("secret-code"), std::string::npos) << "the sign-in code stays out of the log";
}

namespace {

// service-road as a child: the service, CDN and game of a player's road.
struct RoadProgram {
  test_support::Conversation c{{test_support::program_path("service-road")}};
  json facts;
  RoadProgram() {
    auto first = c.wait_for([](const std::string& l) { return l.find("\"road\"") != std::string::npos; });
    if (first) facts = json::parse(*first)["road"];
  }
  json ask(const json& line) {
    c.send(line.dump());
    auto answer = c.wait_for([](const std::string&) { return true; });
    return answer ? json::parse(*answer) : json("no answer");
  }
};

// Every text the main button shows, in order, and the answers of the page's
// commands held back while `window.__pass` names a command: only that one's
// answer reaches the page, which has to follow the back end's events for
// the rest. `window.__log` keeps when each text showed and each answer came.
constexpr const char* watch_and_hold = R"((() => {
  window.__button = [];
  window.__log = [];
  window.__held = [];
  window.__pass = null;
  const calls = new Map();
  const note = () => {
    const b = document.querySelector('[data-testid="main-button"]');
    const text = (b ? b.textContent : '').replace(/\d+%$/, '');
    if (window.__button.at(-1) !== text) {
      window.__button.push(text);
      window.__log.push([performance.now() | 0, text]);
    }
  };
  note();
  new MutationObserver(note).observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});
  window.addEventListener('message', (e) => {
    const m = e.data;
    if (!m || typeof m !== 'object') return;
    if (m.__orvane_bridge__ === 'invoke') {
      try { calls.set(m.id, JSON.parse(m.message).cmd); } catch (_) {}
      return;
    }
    if (m.__orvane_bridge__ !== 'reply') return;
    const cmd = calls.get(m.id);
    window.__log.push([performance.now() | 0, 'answer ' + cmd]);
    if (window.__pass === null || cmd === window.__pass) return;
    e.stopImmediatePropagation();
    window.__held.push(m);
  }, true);
  window.__release = () => {
    window.__pass = null;
    for (const m of window.__held.splice(0)) window.postMessage(m, location.origin);
    return true;
  };
  return true;
})())";

}  // namespace

// A fast install and a game's exit: every state the main button goes through
// shows, in order, from the back end's events, while the answers of every
// command the page calls meanwhile are held back.
TEST(RealEngine, AFastInstallAndAGameExitShowInOrderFromTheEventsAlone) {
  test_support::TempEnv env;
  RoadProgram road;
  ASSERT_TRUE(road.facts.is_object());
  ASSERT_EQ(road.ask({{"offer", "1.0.0"}}).value("offered", ""), "1.0.0");
  ASSERT_TRUE(road.ask({{"pace_ms", 0}}).contains("pace_ms"));
  env.set("TOLMEK__API__BASE_URL", road.facts["service"].get<std::string>());
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  // The browser the sign-in opens is a script that notes the address.
  const fs::path bin = env.root() / "bin", opened = env.root() / "opened";
  fs::create_directories(bin);
  {
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << ".tmp' && mv '"
                                    << opened.string() << ".tmp' '" << opened.string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  env.set("PATH", bin.string() + ":" + std::getenv("PATH"));
  Launcher l;
  ASSERT_TRUE(l.backend);
  shell::Shell& app = *l.app;
  ASSERT_TRUE(page_shows(app, "Sign in to play"));
  ASSERT_EQ(click(app, "button", "Log in"), true);
  ASSERT_TRUE(pump_until([&] { return fs::exists(opened); }));
  const std::string url = read_file(opened);
  const auto state_at = url.find("state=");
  ASSERT_NE(state_at, std::string::npos) << url;
  std::string state = url.substr(state_at + 6);
  state = state.substr(0, state.find('&'));
  app.deliver_deep_link_args({"orvane-launcher", "k-launcher://auth?code=road-code&state=" + state});

  const std::string game = road.facts["game"]["name"].get<std::string>();
  ASSERT_TRUE(pump_until([&] {
    return page_value(app,
                      "(() => { const b = [...document.querySelectorAll('nav[aria-label=Sidebar] button')].find("
                      "b => b.textContent.includes(" +
                          json(game).dump() + ")); if (!b) return false; b.click(); return true; })()") == true;
  }));
  const std::string button = "document.querySelector('[data-testid=\"main-button\"]')";
  ASSERT_TRUE(pump_until([&] {
    return page_value(app, "(() => { const b = " + button +
                               "; return !!b && b.textContent === 'Install' && !b.disabled; })()") == true;
  }));
  ASSERT_EQ(page_value(app, watch_and_hold), true);

  ASSERT_EQ(page_value(app, "(window.__pass = 'install_updates', " + button + ".click(), true)"), true);
  EXPECT_TRUE(pump_until([&] { return page_value(app, button + ".textContent") == "Launch"; }))
      << page_value(app, "window.__log");
  const json install = page_value(app, "window.__button");
  EXPECT_EQ(install, json({"Install", "Installing…", "Launch"})) << install;
  ASSERT_EQ(page_value(app, "window.__release()"), true);

  // The game runs until its release file appears.
  const fs::path report = road.facts["report"].get<std::string>(), release = road.facts["release"].get<std::string>();
  ASSERT_EQ(page_value(app, "(window.__button = [], window.__pass = 'launch_game', " + button + ".click(), true)"),
            true);
  ASSERT_TRUE(pump_until([&] { return fs::exists(report); }));
  EXPECT_TRUE(pump_until([&] { return page_value(app, button + ".textContent") == "Running"; }))
      << page_value(app, "window.__log");
  {
    std::ofstream released(release);
  }
  EXPECT_TRUE(pump_until([&] { return page_value(app, button + ".textContent") == "Launch"; }))
      << page_value(app, "window.__log");
  const json run = page_value(app, "window.__button");
  ASSERT_FALSE(run.empty());
  std::vector<std::string> from_running;
  for (const auto& t : run)
    if (!from_running.empty() || t == "Running") from_running.push_back(t);
  EXPECT_EQ(from_running, (std::vector<std::string>{"Running", "Launch"})) << run;
  page_value(app, "window.__release()");
  screenshot("engine-after-game.png");
}

// The window opens where the user left it, at the size they gave it; a
// maximised one opens maximised.
TEST(RealEngine, TheWindowKeepsItsSizeAndPlaceAcrossARestart) {
  test_support::TempEnv env;
  WindowManager wm;
  const auto toplevel = [] {
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* l = all; l; l = l->next)
      if (g_object_get_data(G_OBJECT(l->data), "orvane-label")) found = GTK_WINDOW(l->data);
    g_list_free(all);
    return found;
  };
  const auto placed = [](shell::Shell& app, int x, int y, int w, int h) {
    return pump_until([&] {
      auto info = app.window_info("main");
      return info && info->x == x && info->y == y && info->width == w && info->height == h;
    });
  };
  {
    Launcher l;
    ASSERT_TRUE(l.backend);
    ASSERT_TRUE(pump_until([&] { return l.app->is_window_visible("main"); }));
    GtkWindow* w = toplevel();
    ASSERT_TRUE(w);
    gtk_window_move(w, 37, 41);
    gtk_window_resize(w, 1210, 770);
    ASSERT_TRUE(placed(*l.app, 37, 41, 1210, 770));
  }
  {
    Launcher l;
    ASSERT_TRUE(l.backend);
    ASSERT_TRUE(pump_until([&] { return l.app->is_window_visible("main"); }));
    EXPECT_TRUE(placed(*l.app, 37, 41, 1210, 770));
    gtk_window_maximize(toplevel());
    ASSERT_TRUE(pump_until([&] { return l.app->window_info("main")->maximized; }));
  }
  Launcher l;
  ASSERT_TRUE(l.backend);
  EXPECT_TRUE(pump_until([&] {
    auto info = l.app->window_info("main");
    return info && info->maximized;
  }));
  // Put back, it has the size and place it had before.
  gtk_window_unmaximize(toplevel());
  EXPECT_TRUE(placed(*l.app, 37, 41, 1210, 770)) << [&] {
    auto info = l.app->window_info("main");
    return fmt::format("{},{} {}x{}", info->x, info->y, info->width, info->height);
  }();
}

// Tab goes round the page's own controls: past the last one the engine would
// hand the focus to the window around the page, a stop nothing shows.
TEST(RealEngine, TabStaysOnThePagesVisibleControls) {
  test_support::TempEnv env;
  test_support::FakeService svc;
  svc.reply_rest("GET", "/v1/client/library", "[]");
  env.set("TOLMEK__API__BASE_URL", svc.base_url());
  WindowManager wm;
  Launcher l;
  ASSERT_TRUE(l.backend);
  shell::Shell& app = *l.app;
  ASSERT_TRUE(page_shows(app, "Sign in to play"));
  // A real press into the page gives the window the keyboard.
  const json box = page_value(app, R"((() => { const r = document.querySelector('main').getBoundingClientRect();
    return {x: r.x + r.width / 2, y: r.y + 8}; })())");
  pointer_at(app, box["x"].get<double>(), box["y"].get<double>(), "click");
  const std::string stop = R"((() => { const e = document.activeElement;
    if (!document.hasFocus() || !e || e === document.body) return 'nothing on the page';
    const r = e.getBoundingClientRect();
    return (e.getAttribute('aria-label') || e.textContent.trim()) + (r.width > 0 && r.height > 0 ? '' : ' (not shown)'); })())";
  std::vector<std::string> seen;
  for (int i = 0; i < 7; i++) {
    ASSERT_EQ(test_support::run_command({"xdotool", "key", "Tab"}).exit_code, 0);
    // The key reaches the page through the X server; wait for the focus to move.
    const auto before = seen.empty() ? std::string() : seen.back();
    pump_until([&] { return page_value(app, stop).get<std::string>() != before; }, 5s);
    seen.push_back(page_value(app, stop).get<std::string>());
  }
  // After the first Tab, which brings the keyboard into the page, round and
  // round the screen's three controls, every stop one the user sees.
  for (std::size_t i = 1; i < seen.size(); i++)
    EXPECT_TRUE(seen[i] == "Sign-in settings" || seen[i] == "Hide to system tray" || seen[i] == "Log in")
        << json(seen).dump();
}
