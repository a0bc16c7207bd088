// A call link from the desktop, as the page and the main window receive it.
#include "calls/call_links.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/shell_events.hpp"
#include "shell/headless_shell.hpp"

namespace {

TEST(CallLinks, AMinimisedWindowIsShownRestoredAndFocused) {
  shell::HeadlessShell app(shell::AppContext{});
  app.add_window("main");
  app.minimize_window("main");
  app.hide_window("main");
  orvane::calls::PendingCallLink pending;
  std::vector<std::string> emitted;
  app.set_emit_observer([&](const std::string& e, const std::string& p) {
    if (e == "call-link") emitted.push_back(e + " " + p);
  });
  orvane::core::ShellEvents events(app);
  orvane::calls::handle_call_link(events, pending, "12345");
  app.pump();
  const auto main = app.window_state("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->visible);
  EXPECT_FALSE(main->minimized);
  EXPECT_TRUE(main->focused);
  EXPECT_EQ(emitted, std::vector<std::string>{R"(call-link "12345")"});
  EXPECT_EQ(pending.take(), "12345");
  EXPECT_EQ(pending.take(), std::nullopt);
}

}  // namespace
