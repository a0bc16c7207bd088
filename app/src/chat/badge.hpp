#pragma once
// The unread badge: the count of unread chat messages in the main window's
// title, visible while the window is minimised. Nothing is stored; each call
// shows its own count. The taskbar overlay image is drawn here too; the shell
// does not show it yet.

#include <cstdint>
#include <string>
#include <vector>

namespace shell {
class Shell;
}

namespace orvane::chat {

// "Orvane Launcher", "... - 1 unread message" or "... - N unread messages".
std::string unread_title(std::uint32_t count);

// The overlay: a red dot inside a white rim that fades out, 16×16 RGBA. It
// does not show the number.
std::vector<std::uint8_t> unread_overlay();

// Sets the title of the main window from `count`. Never fails: a missing
// window is skipped.
void set_unread(shell::Shell& app, std::uint32_t count);

}  // namespace orvane::chat
