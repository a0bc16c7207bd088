// Once a quit has paused the installs, an install that starts later (taken
// just before the quit, its job not yet made) starts paused instead of
// downloading the whole game while the launcher waits to end.
#include <gtest/gtest.h>

#include "app-test-support/update_fixture.hpp"
#include "core/app_state.hpp"
#include "lib.hpp"
#include "logging/capture.hpp"
#include "runtime/runtime.hpp"
#include "shell/headless_shell.hpp"
#include "state/launcher_state.hpp"
#include "update/install_task.hpp"

namespace {

struct QuitPause : update_fixture::UpdateFixture {};

TEST_F(QuitPause, AnInstallThatStartsAfterTheQuitsPauseStartsPaused) {
  sign_in();
  test_support::Depot depot = test_support::make_depot("d1", 1024, 1);
  depot.add(cdn, "a.bin", test_support::Bytes(4096, 7));
  offer("1.0.0", depot);

  logging::LogCapture logs;
  shell::HeadlessShell app(shell::build_app_context({}), {"orvane-launcher"});
  auto started = orvane::start_backend(app, orvane::load_backend_inputs(logs.log_reload(), false));
  ASSERT_TRUE(started) << started.error();
  std::optional<orvane::Backend> backend(std::move(*started));

  backend->runtime().block_on(orvane::update::pause_every_install(backend->commands().state->installs));
  const auto reply = app.invoke_sync("main", "install_updates", R"({"gameId":"g","displayName":"Tolmek"})");
  EXPECT_EQ(reply.json, fmt::format(R"({{"version":"","branch":"main","install_dir":{},"up_to_date_before":false,)"
                                    R"("installed_version_after":null,"paused":true,"discarded":false}})",
                                    shell::json_quote(game_dir("g").string())));
  const auto st = orvane::state::read_state_at(orvane::state::state_path());
  EXPECT_FALSE(st && st->installed_apps.contains("g"));
  backend->end(app, orvane::Ending::quit);
}

}  // namespace
