#include "chat/badge.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "chat/hub.hpp"
#include "logging/logging.hpp"
#include "shell/main_window.hpp"
#include "shell/windows.hpp"

namespace orvane::chat {

std::string unread_title(std::uint32_t count) {
  if (count == 0) return "Orvane Launcher";
  if (count == 1) return "Orvane Launcher - 1 unread message";
  return fmt::format("Orvane Launcher - {} unread messages", count);
}

std::vector<std::uint8_t> unread_overlay() {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(static_cast<std::size_t>(overlay_side) * overlay_side * 4);
  // In single precision, as the image has always been drawn.
  for (int y = 0; y < overlay_side; ++y) {
    for (int x = 0; x < overlay_side; ++x) {
      const float dx = static_cast<float>(x) - 7.5f, dy = static_cast<float>(y) - 7.5f;
      const float d = std::sqrt(dx * dx + dy * dy);
      const bool rim = d > 6.0f;
      const float alpha = std::clamp(std::clamp(8.0f - d, 0.0f, 1.0f) * 255.0f, 0.0f, 255.0f);
      rgba.push_back(rim ? 255 : 229);
      rgba.push_back(rim ? 255 : 57);
      rgba.push_back(rim ? 255 : 53);
      rgba.push_back(static_cast<std::uint8_t>(alpha));
    }
  }
  return rgba;
}

void set_unread(shell::Windows& windows, std::uint32_t count) {
  LOG_DEBUG(log_target, "unread count shown", {{"count", count}});
  (void)windows.set_window_title(shell::kMainWindow, unread_title(count));
  if (!windows.has_window(shell::kMainWindow)) return;
  std::optional<shell::OverlayImage> overlay;
  if (count != 0) overlay = shell::OverlayImage{overlay_side, overlay_side, unread_overlay()};
  if (auto set = windows.set_overlay(shell::kMainWindow, std::move(overlay)); !set)
    LOG_DEBUG(log_target, "could not set the taskbar overlay", {{"error", set.error()}});
}

}  // namespace orvane::chat
