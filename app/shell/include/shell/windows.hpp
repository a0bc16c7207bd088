#pragma once
// The application's windows, addressed by label.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// A small picture laid over a window's taskbar button: 8-bit RGBA, not
// premultiplied, rows from the top, pixels from the left.
struct OverlayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

  bool well_formed() const {
    return width > 0 && height > 0 &&
           rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  }
  bool operator==(const OverlayImage&) const = default;
};

// The refusals of an overlay request, the same from every shell.
inline constexpr std::string_view kMalformedOverlayText = "the overlay image is not width × height RGBA pixels";
std::string no_window_text(std::string_view label);  // "no window labelled {label}"

// Events a window's focus raises.
inline constexpr std::string_view kFocusEvent = "orvane://focus";
inline constexpr std::string_view kBlurEvent = "orvane://blur";

// Requests from another thread are forwarded to the event loop; each
// returns false when no window has that label.
class Windows {
 public:
  virtual ~Windows() = default;

  virtual bool show_window(std::string_view label) = 0;
  virtual bool hide_window(std::string_view label) = 0;
  virtual bool unminimize_window(std::string_view label) = 0;
  virtual bool minimize_window(std::string_view label) = 0;
  virtual bool focus_window(std::string_view label) = 0;
  // Keeps the window above the others (and raises it), or lets it go back.
  virtual bool set_window_keep_above(std::string_view label, bool above) = 0;
  virtual bool set_window_title(std::string_view label, std::string title) = 0;
  // Lays `image` over the window's taskbar button, or takes it away (none).
  // Fails for a missing window or an image that is not width × height pixels.
  virtual std::expected<void, std::string> set_overlay(std::string_view label, std::optional<OverlayImage> image) = 0;
  virtual bool toggle_maximize_window(std::string_view label) = 0;
  // Starts moving the window with the pointer, as a title-bar drag does.
  virtual bool start_dragging_window(std::string_view label) = 0;

  struct WindowInfo {
    bool visible = false, focused = false, minimized = false, maximized = false;
    std::string title;
    int width = 0, height = 0;  // logical pixels
    int x = 0, y = 0;           // position on the screen
    bool decorated = true;      // with the system's title bar and frame
  };
  virtual std::optional<WindowInfo> window_info(std::string_view label) const = 0;
  bool has_window(std::string_view label) const { return window_info(label).has_value(); }
  bool is_window_visible(std::string_view label) const {
    auto info = window_info(label);
    return info && info->visible;
  }

  // Asks the window to close as its close button would: the close handler
  // decides; without one, or when it does not prevent it, the window closes.
  virtual bool request_close(std::string_view label) = 0;
  // Handler of a close request; returning true prevents the close.
  virtual void set_close_requested_handler(std::string label, std::function<bool()> handler) = 0;
};

}  // namespace shell
