#pragma once
// The unread badge: the count of unread chat messages in the main window's
// title and a dot over its taskbar button, both visible while the window is
// minimised. Nothing is stored; each call shows its own count.

#include <cstdint>
#include <string>
#include <vector>

namespace shell {
class Windows;
}

namespace orvane::chat {

// "Orvane Launcher", "... - 1 unread message" or "... - N unread messages".
std::string unread_title(std::uint32_t count);

// The overlay: a red dot inside a white rim that fades out, 16×16 RGBA. It
// does not show the number.
inline constexpr int overlay_side = 16;
std::vector<std::uint8_t> unread_overlay();

// Sets the title and the taskbar overlay of the main window from `count`
// (0: no overlay). Never fails: a missing window is skipped, an overlay the
// shell cannot show is only logged.
void set_unread(shell::Windows& windows, std::uint32_t count);

}  // namespace orvane::chat
