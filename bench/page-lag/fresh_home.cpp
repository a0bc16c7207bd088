// bench-page-lag-fresh: how long after the click on Install the real window
// (WebKitGTK in GTK) shows "Installing…", in a home the launcher has never
// run in, and then again in the same home (uninstalled, the page reloaded).
// One fresh home a run, as a new user's first start: WebKit's and the
// launcher's folders are made by this process (bench/page-lag/run runs it
// several times for a median).
//
// For each of the two installs it prints, in milliseconds after the click
// (the page's clock, which the shell and the back end share here):
//   dom        the button's text reads "Installing…" in the page
//   frame      the page's next animation frame after that: the engine
//              draws it then
//   event      the back end emitted its first "update-progress"
//   launch     the button reads "Launch"
//   stall      the longest the window's loop went without turning
// and the back end's log lines of the job with their times.
//
// With --shot DIR it keeps a picture of the screen 100 ms after each click
// (DIR/fresh.png, DIR/warm.png).
//
//   bench-page-lag-fresh [--log] [--shot DIR]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "launcher_window.hpp"
#include "logging/capture.hpp"
#include "window_driver.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using namespace lag;

namespace {

// Each text of the main button with the page's time of the change and of the
// next animation frame, which the engine runs as it draws the change.
const char* watch_page = R"((() => {
  window.__button = [];
  const note = () => {
    const b = document.querySelector('[data-testid="main-button"]');
    const text = b ? b.textContent : '';
    const last = window.__button[window.__button.length - 1];
    if (last && last.text === text) return;
    const entry = { text, at: Date.now(), frame: 0 };
    window.__button.push(entry);
    requestAnimationFrame(() => { entry.frame = Date.now(); });
  };
  note();
  if (window.__buttonObserver) window.__buttonObserver.disconnect();
  window.__buttonObserver = new MutationObserver(note);
  window.__buttonObserver.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  return true;
})())";

// The longest pause of the window's loop, from the loop itself.
struct LoopWatch {
  std::int64_t last_turn = 0, longest = 0;
  void start() {
    last_turn = now_ms();
    longest = 0;
  }
};

gboolean on_turn(gpointer p) {
  auto* w = static_cast<LoopWatch*>(p);
  const auto now = now_ms();
  if (w->last_turn) w->longest = std::max(w->longest, now - w->last_turn);
  w->last_turn = now;
  return G_SOURCE_CONTINUE;
}

// What the screen shows now, as a PNG file.
void picture_screen(const fs::path& file) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!picture) fail("no picture of the screen");
  fs::create_directories(file.parent_path());
  GError* error = nullptr;
  if (!gdk_pixbuf_save(picture, file.c_str(), "png", &error, nullptr)) fail("cannot write " + file.string());
  g_object_unref(picture);
}

// The back end's log messages with the time each was first seen (a thread
// looks every millisecond).
class LogClock {
 public:
  explicit LogClock(const logging::LogCapture& logs)
      : logs_(logs), thread_([this] {
          while (!stop_) {
            look();
            std::this_thread::sleep_for(1ms);
          }
        }) {}
  ~LogClock() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::pair<std::int64_t, std::string>> since(std::int64_t from) {
    std::lock_guard g(m_);
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (auto& e : seen_)
      if (e.first >= from) out.push_back(e);
    return out;
  }

 private:
  void look() {
    auto events = logs_.events();
    std::lock_guard g(m_);
    const auto now = now_ms();
    for (std::size_t i = count_; i < events.size(); ++i)
      seen_.emplace_back(now, events[i].target + ": " + events[i].message);
    count_ = events.size();
  }
  const logging::LogCapture& logs_;
  std::mutex m_;
  std::vector<std::pair<std::int64_t, std::string>> seen_;
  std::size_t count_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

static int run(int argc, char** argv) {
  bool with_log = false;
  std::optional<fs::path> shots;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--log") with_log = true;
    if (std::string(argv[i]) == "--shot" && i + 1 < argc) shots = argv[++i];
  }
  LauncherWindow window;
  window.env.set("TOLMEK__CHAT__API_URL", window.road.facts["chat"].get<std::string>());
  LogClock log_clock(window.logs);
  window.start();
  shell::Shell& app = window.app();
  EmitTimes& emitted = window.emitted;
  LoopWatch loop;
  g_timeout_add(5, on_turn, &loop);

  auto measure = [&](const std::string& name) {
    require(button_reads(app, "Install"), "no Install (reads " + button_text(app) + ")");
    // A second to settle, as a user reads the page before clicking.
    pump_until([] { return false; }, 1s);
    page_value(app, watch_page);
    const auto clicked_v = page_value(
        app,
        R"((() => { const t = Date.now(); document.querySelector('[data-testid="main-button"]').click(); return t; })())");
    require(clicked_v.is_number(), "no main button");
    const std::int64_t clicked = clicked_v.get<std::int64_t>();
    loop.start();
    if (shots) {
      pump_until([&] { return now_ms() >= clicked + 100; });
      picture_screen(*shots / (name + ".png"));
    }
    require(button_reads(app, "Launch"), "the install did not end on Launch (reads " + button_text(app) + ")");
    const auto stall = loop.longest;
    pump_until([] { return false; }, 1s);
    auto seen = page_value(app, "window.__button");
    std::int64_t dom = 0, frame = 0, launch = 0;
    for (std::size_t i = 1; seen.is_array() && i < seen.size(); ++i) {
      const std::string text = seen[i].value("text", "");
      if (!dom && text.starts_with("Installing")) {
        dom = seen[i].value("at", std::int64_t{0});
        frame = seen[i].value("frame", std::int64_t{0});
      }
      if (!launch && text == "Launch") launch = seen[i].value("at", std::int64_t{0});
    }
    const auto event = emitted.after("update-progress", clicked);
    auto since = [&](std::int64_t t) { return t ? json(t - clicked) : json(nullptr); };
    json out = {{"dom", since(dom)},
                {"frame", since(frame)},
                {"event", since(event)},
                {"launch", since(launch)},
                {"stall", stall}};
    if (with_log) {
      json lines = json::array();
      for (auto& [t, m] : log_clock.since(clicked - 50)) lines.push_back(fmt::format("{:+} {}", t - clicked, m));
      out["log"] = lines;
    }
    return out;
  };

  json result;
  result["fresh"] = measure("fresh");
  auto gone = invoke(app, "uninstall_app", {{"appId", window.game_id}});
  require(gone.contains("ok"), "uninstall failed: " + gone.dump());
  window.reload();
  result["warm"] = measure("warm");
  std::printf("%s\n", result.dump().c_str());
  return 0;
}

int main(int argc, char** argv) { return lag::main_of(run, argc, argv); }
