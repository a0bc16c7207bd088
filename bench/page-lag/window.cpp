// bench-page-lag-window: how long after the back end emits the end of a job
// or of a game the real window (WebKitGTK in GTK) shows it. The launcher's
// shell and back end run here, against the player's road of
// build/bin/service-road, and each round installs the game, starts it and
// lets it end, then updates it; the page's main button is watched from
// inside the page, the back end's events from the shell as they are emitted.
// Prints p50 and p95 in milliseconds for each. Run under a display and a
// session bus (bench/page-lag/run does).
//
//   bench-page-lag-window [--rounds N]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include "frontend/assets.hpp"
#include "lag_figures.hpp"
#include "lib.hpp"
#include "logging/capture.hpp"
#include "shell/gtk_shell.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool pump_until(const std::function<bool()>& cond, std::chrono::seconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

json page_value(shell::Shell& app, const std::string& expression) {
  std::optional<std::expected<std::string, std::string>> out;
  shell::evaluate_in_page(app, "main", expression,
                          [&](std::expected<std::string, std::string> r) { out = std::move(r); });
  if (!pump_until([&] { return out.has_value(); })) return nullptr;
  if (!*out) return nullptr;
  return json::parse(**out, nullptr, false);
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench-page-lag-window: %s\n", why.c_str());
  std::exit(1);
}

void require(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

// Every time each event was emitted, as the back end emitted it.
struct EmitTimes {
  std::mutex m;
  std::map<std::string, std::vector<std::int64_t>, std::less<>> at;
  void note(std::string_view event) {
    std::lock_guard g(m);
    at[std::string(event)].push_back(now_ms());
  }
  // The last emission of `event` no later than `shown`.
  std::int64_t before(std::string_view event, std::int64_t shown) {
    std::lock_guard g(m);
    std::int64_t best = 0;
    if (auto it = at.find(event); it != at.end())
      for (auto t : it->second)
        if (t <= shown) best = std::max(best, t);
    return best;
  }
};

const char* watch_button = R"((() => {
  window.__button = [];
  const note = () => {
    const b = document.querySelector('[data-testid="main-button"]');
    const text = b ? b.textContent : '';
    const last = window.__button[window.__button.length - 1];
    if (!last || last.text !== text) window.__button.push({ text, at: Date.now() });
  };
  note();
  if (window.__buttonObserver) window.__buttonObserver.disconnect();
  window.__buttonObserver = new MutationObserver(note);
  window.__buttonObserver.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  return true;
})())";

std::string button_text(shell::Shell& app) {
  auto v = page_value(
      app,
      R"((() => { const b = document.querySelector('[data-testid="main-button"]'); return b ? b.textContent : ''; })())");
  return v.is_string() ? v.get<std::string>() : "";
}

bool button_reads(shell::Shell& app, const std::string& text) {
  return pump_until([&] { return button_text(app) == text; });
}

// When the watched button first read `text` after the click (the first entry
// is the text before it).
std::int64_t shown_at(shell::Shell& app, const std::string& text) {
  auto seen = page_value(app, "window.__button");
  if (!seen.is_array()) return 0;
  for (std::size_t i = 1; i < seen.size(); ++i)
    if (seen[i].value("text", "") == text) return seen[i].value("at", std::int64_t{0});
  return 0;
}

bool click(shell::Shell& app, const std::string& expression) {
  return page_value(app, "(() => { const e = " + expression + "; if (!e) return false; e.click(); return true; })()") ==
         true;
}

void click_main(shell::Shell& app) {
  require(click(app, R"(document.querySelector('[data-testid="main-button"]'))"), "no main button");
}

// Calls a command through the page's own bridge and waits for its answer.
json invoke(shell::Shell& app, const std::string& cmd, const json& args) {
  page_value(app,
             fmt::format("(() => {{ window.__r = undefined; window.__ORVANE__.invoke({}, {}).then(v => "
                         "window.__r = {{ok: v ?? null}}, e => window.__r = {{err: String(e)}}); return true; }})()",
                         json(cmd).dump(), args.dump()));
  json r;
  pump_until([&] {
    r = page_value(app, "window.__r ?? null");
    return r.is_object();
  });
  return r;
}

struct Road {
  test_support::Conversation c{{test_support::program_path("service-road")}};
  json facts;
  Road() {
    auto first = c.wait_for([](const std::string& l) { return l.starts_with(R"({"road")"); });
    require(first.has_value(), "service-road did not start");
    facts = json::parse(*first)["road"];
  }
  void ask(const json& line) {
    c.send(line.dump());
    require(c.wait_for([](const std::string&) { return true; }).has_value(), "service-road stopped");
  }
};

}  // namespace

static int run(int argc, char** argv) {
  int rounds = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
  }
  test_support::TempEnv env;
  fs::create_directories(env.home() / ".cache");
  Road road;
  road.ask({{"offer", "1.0.0"}});
  road.ask({{"pace_ms", 0}});
  const std::string game_id = road.facts["game"]["id"], game_name = road.facts["game"]["name"];
  const fs::path release = road.facts["release"].get<std::string>();

  // The desktop's opener hands the sign-in address to a file here.
  const fs::path bin = env.root() / "bin", opened = env.root() / "opened";
  fs::create_directories(bin);
  {
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  env.set("PATH", bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
  env.set("ORVANE_CREDENTIAL_STORE", "file");
  env.set("TOLMEK__API__BASE_URL", road.facts["service"].get<std::string>());
  env.set("TOLMEK__KPM__REGISTRY_URL", "http://127.0.0.1:1");
  env.set("TOLMEK__UI__PATCH_NOTES_URL", "http://127.0.0.1:1/patch-notes");

  logging::LogCapture logs;
  auto created = shell::create_gtk_shell(shell::build_app_context(frontend::embedded_assets()), {"orvane-launcher"});
  if (!created) fail(created.error());
  shell::Shell& app = **created;
  EmitTimes emitted;
  app.set_emit_observer([&](std::string_view event) { emitted.note(event); });
  auto started = orvane::start_backend(app, orvane::load_backend_inputs(logs.log_reload(), false));
  if (!started) fail(started.error());
  std::optional<orvane::Backend> backend(std::move(*started));

  // Sign in as the browser would hand the link back.
  require(pump_until([&] {
            return click(app,
                         R"([...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Log in'))");
          }),
          "no Log in button");
  require(pump_until([&] { return fs::exists(opened) && !test_support::read_file(opened).empty(); }),
          "no sign-in address opened");
  std::string address = test_support::read_file(opened);
  address = address.substr(0, address.find('\n'));
  const auto state_at = address.find("state=");
  require(state_at != std::string::npos, "the sign-in address has no state");
  std::string state = address.substr(state_at + 6);
  state = state.substr(0, state.find('&'));
  app.deliver_deep_link_args({"orvane-launcher", "k-launcher://auth?code=road-code&state=" + state});

  const std::string game_button = fmt::format(
      R"([...document.querySelectorAll('nav[aria-label="Sidebar"] button')].find(b => b.textContent.includes({})))",
      json(game_name).dump());
  auto open_game = [&] {
    require(pump_until([&] { return click(app, game_button); }), "the game is not in the sidebar");
  };
  auto reload = [&] {
    page_value(app, "(location.reload(), true)");
    pump_until([] { return false; }, 1s);
    require(
        pump_until([&] { return page_value(app, "!!document.querySelector('nav[aria-label=\"Sidebar\"]')") == true; }),
        "the page did not come back");
    open_game();
  };
  open_game();

  lag::Figures install, exited, update;
  for (int r = 0; r < rounds; ++r) {
    // A first install of 1.0.0.
    if (r > 0) {
      road.ask({{"offer", "1.0.0"}});
      auto gone = invoke(app, "uninstall_app", {{"appId", game_id}});
      require(gone.contains("ok"), "uninstall failed: " + gone.dump());
      reload();
    }
    require(button_reads(app, "Install"), "no Install (reads " + button_text(app) + ")");
    page_value(app, watch_button);
    click_main(app);
    require(button_reads(app, "Launch"), "the install did not end on Launch (reads " + button_text(app) + ")");
    const auto installed = shown_at(app, "Launch");
    install.add(installed - emitted.before("update-progress", installed));

    // The game runs and ends.
    page_value(app, watch_button);
    click_main(app);
    require(button_reads(app, "Running"), "the game did not start");
    {
      std::ofstream released(release);
    }
    require(button_reads(app, "Launch"), "the game's end was not shown");
    const auto back = shown_at(app, "Launch");
    exited.add(back - emitted.before("game-exited", back));

    // An update to 1.1.0 by patches.
    road.ask({{"offer", "1.1.0"}});
    reload();
    require(button_reads(app, "Update"), "no Update (reads " + button_text(app) + ")");
    page_value(app, watch_button);
    click_main(app);
    require(button_reads(app, "Launch"), "the update did not end on Launch");
    const auto updated = shown_at(app, "Launch");
    update.add(updated - emitted.before("update-progress", updated));
    std::fprintf(stderr, "round %d of %d\n", r + 1, rounds);
  }
  std::printf("%s\n", lag::row("WebKitGTK window", "install finished", install).c_str());
  std::printf("%s\n", lag::row("WebKitGTK window", "game exited", exited).c_str());
  std::printf("%s\n", lag::row("WebKitGTK window", "update finished", update).c_str());
  backend.reset();
  return 0;
}

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    fail(e.what());
  }
}
