// The unread badge, as the page and the desktop reach it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chat/badge.hpp"
#include "core/shell_events.hpp"
#include "shell/headless_shell.hpp"

namespace {

// The RGBA of one pixel of the overlay.
std::array<int, 4> pixel(const std::vector<std::uint8_t>& rgba, int row, int column) {
  const std::size_t at = static_cast<std::size_t>(row * 16 + column) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

TEST(UnreadBadge, TitlesAndTheOverlayImage) {
  using orvane::chat::unread_title;
  EXPECT_EQ(unread_title(0), "Orvane Launcher");
  EXPECT_EQ(unread_title(1), "Orvane Launcher - 1 unread message");
  EXPECT_EQ(unread_title(2), "Orvane Launcher - 2 unread messages");
  EXPECT_EQ(unread_title(4294967295u), "Orvane Launcher - 4294967295 unread messages");

  const auto image = orvane::chat::unread_overlay();
  ASSERT_EQ(image.size(), 1024u);
  EXPECT_EQ(pixel(image, 7, 7), (std::array<int, 4>{229, 57, 53, 255}));
  EXPECT_EQ(pixel(image, 1, 7), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(image, 0, 7), (std::array<int, 4>{255, 255, 255, 123}));
  EXPECT_EQ(pixel(image, 0, 0), (std::array<int, 4>{255, 255, 255, 0}));
  // Red up to a distance of 6 from the centre, white beyond.
  EXPECT_EQ(pixel(image, 2, 7)[0], 229);   // d ≈ 5.52
  EXPECT_EQ(pixel(image, 7, 14)[0], 255);  // d ≈ 6.52
}

TEST(UnreadBadge, ShownOnTheMainWindowAndClearedWithZero) {
  shell::HeadlessShell app(shell::AppContext{});
  orvane::chat::set_unread(app, 5);  // no window yet: nothing to show it on
  app.add_window("main");
  const shell::OverlayImage dot{16, 16, orvane::chat::unread_overlay()};
  struct Step {
    std::uint32_t count;
    std::string title;
    bool overlay;
  };
  const Step steps[] = {
      {5, "Orvane Launcher - 5 unread messages", true},
      {0, "Orvane Launcher", false},
      {0, "Orvane Launcher", false},
      {1, "Orvane Launcher - 1 unread message", true},
      {99, "Orvane Launcher - 99 unread messages", true},
  };
  for (const auto& step : steps) {
    orvane::chat::set_unread(app, step.count);
    const auto main = app.window_state("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->title, step.title);
    EXPECT_EQ(main->overlay, step.overlay ? std::optional(dot) : std::nullopt) << step.count;
  }
}

}  // namespace
