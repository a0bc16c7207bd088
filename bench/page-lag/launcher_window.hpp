// The launcher in its real window against the player's road, as both page-lag
// benchmarks start it: a home of its own with an empty cache folder (as a new
// account has: the graphics driver keeps its compiled shaders there, and
// keeps none without it), the road offering 1.0.0 at full pace, the shell and
// the back end started here with every emitted event's time noted, then
// signed in and the road's game open.
//
//   lag::LauncherWindow w;      // the home and the road
//   w.env.set(...);             // anything more the run wants
//   w.start();                  // the window, the back end, signed in
//   ... w.app() ...
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "frontend/assets.hpp"
#include "lib.hpp"
#include "logging/capture.hpp"
#include "shell/gtk_shell.hpp"
#include "window_driver.hpp"

namespace lag {

struct LauncherWindow {
  test_support::TempEnv env;
  Road road;
  std::string game_id, game_name;
  std::filesystem::path opened;
  logging::LogCapture logs;
  EmitTimes emitted;

  LauncherWindow() {
    std::filesystem::create_directories(env.home() / ".cache");
    road.ask({{"offer", "1.0.0"}});
    road.ask({{"pace_ms", 0}});
    game_id = road.facts["game"]["id"];
    game_name = road.facts["game"]["name"];
    opened = point_at_road(env, road);
  }
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;
  // The back end ends before the shell it runs in.
  ~LauncherWindow() { backend_.reset(); }

  void start() {
    auto created = shell::create_gtk_shell(shell::build_app_context(frontend::embedded_assets()), {"orvane-launcher"});
    if (!created) fail(created.error());
    shell_ = std::move(*created);
    shell_->set_emit_observer([this](std::string_view event) { emitted.note(event); });
    auto started = orvane::start_backend(*shell_, orvane::load_backend_inputs(logs.log_reload(), false));
    if (!started) fail(started.error());
    backend_.emplace(std::move(*started));
    sign_in(*shell_, opened);
    open_game();
  }
  shell::Shell& app() { return *shell_; }

  void open_game() {
    require(pump_until([&] { return click(*shell_, sidebar_button(game_name)); }), "the game is not in the sidebar");
  }
  // The page loaded again, back on the game.
  void reload() {
    page_value(*shell_, "(location.reload(), true)");
    pump_until([] { return false; }, std::chrono::seconds(1));
    require(pump_until(
                [&] { return page_value(*shell_, "!!document.querySelector('nav[aria-label=\"Sidebar\"]')") == true; }),
            "the page did not come back");
    open_game();
  }

 private:
  std::unique_ptr<shell::Shell> shell_;
  std::optional<orvane::Backend> backend_;
};

}  // namespace lag
