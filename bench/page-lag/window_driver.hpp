// Driving the real window from inside the process that runs it: the shell's
// GLib loop is pumped here, the page is read and clicked through scripts, and
// the player's road of build/bin/service-road answers the back end.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

#include "shell/gtk_shell.hpp"
#include "test-support/build_paths.hpp"
#include "test-support/conversation.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace lag {

using nlohmann::json;
using namespace std::chrono_literals;

inline std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

inline bool pump_until(const std::function<bool()>& cond, std::chrono::seconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

inline json page_value(shell::Shell& app, const std::string& expression) {
  std::optional<std::expected<std::string, std::string>> out;
  shell::evaluate_in_page(app, "main", expression,
                          [&](std::expected<std::string, std::string> r) { out = std::move(r); });
  if (!pump_until([&] { return out.has_value(); })) return nullptr;
  if (!*out) return nullptr;
  return json::parse(**out, nullptr, false);
}

[[noreturn]] inline void fail(const std::string& why) {
  std::fprintf(stderr, "bench-page-lag: %s\n", why.c_str());
  std::exit(1);
}

inline void require(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

// A benchmark's main: what `run` throws ends it as a failure does.
inline int main_of(int (*run)(int, char**), int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    fail(e.what());
  }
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
  // The first emission of `event` no earlier than `from`.
  std::int64_t after(std::string_view event, std::int64_t from) {
    std::lock_guard g(m);
    if (auto it = at.find(event); it != at.end())
      for (auto t : it->second)
        if (t >= from) return t;
    return 0;
  }
};

// Records each text of the page's main button, with the page's clock, from
// now on (the first entry is the text before).
inline const char* watch_button = R"((() => {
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

inline std::string button_text(shell::Shell& app) {
  auto v = page_value(
      app,
      R"((() => { const b = document.querySelector('[data-testid="main-button"]'); return b ? b.textContent : ''; })())");
  return v.is_string() ? v.get<std::string>() : "";
}

inline bool button_reads(shell::Shell& app, const std::string& text) {
  return pump_until([&] { return button_text(app) == text; });
}

// When the watched button first read text starting with `prefix` after the
// watch began.
inline std::int64_t shown_at(shell::Shell& app, const std::string& prefix) {
  auto seen = page_value(app, "window.__button");
  if (!seen.is_array()) return 0;
  for (std::size_t i = 1; i < seen.size(); ++i)
    if (seen[i].value("text", "").starts_with(prefix)) return seen[i].value("at", std::int64_t{0});
  return 0;
}

inline bool click(shell::Shell& app, const std::string& expression) {
  return page_value(app, "(() => { const e = " + expression + "; if (!e) return false; e.click(); return true; })()") ==
         true;
}

inline void click_main(shell::Shell& app) {
  require(click(app, R"(document.querySelector('[data-testid="main-button"]'))"), "no main button");
}

// Calls a command through the page's own bridge and waits for its answer.
inline json invoke(shell::Shell& app, const std::string& cmd, const json& args) {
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

// The launcher's environment in `env` pointed at the road, as the demo sets
// it: a credential file, no registry, and a desktop opener that hands the
// sign-in address to the file it returns.
inline std::filesystem::path point_at_road(test_support::TempEnv& env, const Road& road) {
  namespace fs = std::filesystem;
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
  return opened;
}

// Signs in as the browser would hand the link back.
inline void sign_in(shell::Shell& app, const std::filesystem::path& opened) {
  namespace fs = std::filesystem;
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
}

inline std::string sidebar_button(const std::string& name) {
  return fmt::format(
      R"([...document.querySelectorAll('nav[aria-label="Sidebar"] button')].find(b => b.textContent.includes({})))",
      json(name).dump());
}

}  // namespace lag
