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
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lag_figures.hpp"
#include "launcher_window.hpp"
#include "window_driver.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using namespace lag;

static int run(int argc, char** argv) {
  int rounds = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
  }
  LauncherWindow window;
  Road& road = window.road;
  EmitTimes& emitted = window.emitted;
  const fs::path release = road.facts["release"].get<std::string>();
  window.start();
  shell::Shell& app = window.app();

  lag::Figures install, exited, update;
  for (int r = 0; r < rounds; ++r) {
    // A first install of 1.0.0.
    if (r > 0) {
      road.ask({{"offer", "1.0.0"}});
      auto gone = invoke(app, "uninstall_app", {{"appId", window.game_id}});
      require(gone.contains("ok"), "uninstall failed: " + gone.dump());
      window.reload();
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
    window.reload();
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
  return 0;
}

int main(int argc, char** argv) { return lag::main_of(run, argc, argv); }
