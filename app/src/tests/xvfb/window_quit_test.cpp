// The tray's quit in the real window while an install downloads: the install
// pauses, the page gets its answer, and the next start finishes the install.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>

#include "app-test-support/update_fixture.hpp"
#include "frontend/assets.hpp"
#include "lib.hpp"
#include "logging/capture.hpp"
#include "main_loop.hpp"
#include "shell/gtk_shell.hpp"
#include "state/launcher_state.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using shell_test::pump_until;

// The JSON text of an expression in the main window's page.
std::string page_value(shell::Shell& app, const std::string& expression) {
  std::optional<std::expected<std::string, std::string>> out;
  shell::evaluate_in_page(app, "main", expression,
                          [&](std::expected<std::string, std::string> r) { out = std::move(r); });
  if (!pump_until([&] { return out.has_value(); })) return "(no answer from the page)";
  return *out ? **out : "(script failed: " + out->error() + ")";
}

struct WindowQuit : update_fixture::UpdateFixture {
  test_support::Depot depot = test_support::make_depot("d1", 1024, 1);

  // d1: a large file whose chunks trickle in, and a small one.
  void publish_slowly() {
    depot.add(cdn, "large.bin", test_support::random_bytes(std::size_t{64} * 1024, 1));
    depot.add(cdn, "small.bin", test_support::random_bytes(100, 2));
    offer("1.0.0", depot);
    trickle(depot);
  }
  std::size_t large_chunk_requests() const {
    std::size_t n = 0;
    for (const auto& c : depot.manifest.files[0].chunks)
      n += cdn.hits(test_support::FakeCdn::chunk_path("d1", c.text()));
    return n;
  }
  static bool has_part_files(const fs::path& root) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().string().ends_with(".kxpart")) return true;
    return false;
  }
  static bool registered() {
    auto st = orvane::state::read_state_at(orvane::state::state_path());
    return st && st->installed_apps.contains("g");
  }
};

TEST_F(WindowQuit, TheTraysQuitDuringAnInstallPausesItAnswersThePageAndTheNextStartResumes) {
  sign_in();
  publish_slowly();
  const std::string install_args = update_fixture::install_args();
  {
    logging::LogCapture logs;
    auto created = shell::create_gtk_shell(shell::build_app_context(frontend::embedded_assets()), {"orvane-launcher"});
    ASSERT_TRUE(created) << created.error();
    shell::Shell& app = **created;
    auto started = orvane::start_backend(app, orvane::load_backend_inputs(logs.log_reload(), false));
    ASSERT_TRUE(started) << started.error();
    std::optional<orvane::Backend> backend(std::move(*started));

    ASSERT_TRUE(pump_until([&] { return page_value(app, "!!window.__ORVANE__") == "true"; }));
    ASSERT_EQ(page_value(app, fmt::format("(window.__answer = null, window.__ORVANE__.invoke('install_updates', {})"
                                          ".then(ok => window.__answer = {{ok}}, err => window.__answer = {{err}}),"
                                          " true)",
                                          install_args)),
              "true");
    ASSERT_TRUE(pump_until([&] { return large_chunk_requests() > 0; }));

    app.activate_tray_item("quit");
    EXPECT_EQ(orvane::run_until_quit(app, *backend), 0);

    // The page's call was answered before its window went: paused, not
    // failed. The page reads the answer in its own time.
    pump_until([&] { return page_value(app, "window.__answer") != "null"; }, 30s);
    EXPECT_EQ(page_value(app, "window.__answer"),
              fmt::format(R"({{"ok":{{"version":"","branch":"main","install_dir":{},"up_to_date_before":false,)"
                          R"("installed_version_after":null,"paused":true,"discarded":false}}}})",
                          shell::json_quote(game_dir("g").string())));
  }
  // What it left is a paused install: part files, no registered game.
  EXPECT_TRUE(has_part_files(game_dir("g")));
  EXPECT_FALSE(registered());

  // The next start finishes it.
  cdn.clear_behaviour();
  update_fixture::Invoke invoke;
  EXPECT_EQ(invoke.call("install_updates", install_args),
            fmt::format(R"({{"ok":{{"version":"1.0.0","branch":"main","install_dir":{},"up_to_date_before":false,)"
                        R"("installed_version_after":"1.0.0","paused":false,"discarded":false}}}})",
                        shell::json_quote(game_dir("g").string())));
  EXPECT_EQ(invoke.finish().exit_code, 0);
  EXPECT_TRUE(registered());
}

}  // namespace
