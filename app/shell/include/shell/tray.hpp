#pragma once
// The tray icon and its menu.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave } kind = Kind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
};

struct TrayOptions {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  bool show_menu_on_left_click = false;
  std::optional<std::vector<std::uint8_t>> icon_png;
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

class Tray {
 public:
  virtual ~Tray() = default;

  // Whether something on the desktop shows tray icons now (a StatusNotifier
  // host or an XEmbed tray): without one a hidden window cannot be reached.
  virtual bool has_tray_host() const = 0;
  // A second tray with the same id replaces the first.
  virtual std::expected<void, std::string> create_tray(TrayOptions options) = 0;
  // As a click on the tray's menu item would (there may be no tray host).
  virtual void activate_tray_item(std::string_view item_id) = 0;
  // As a gesture on the tray icon would.
  virtual void tray_icon_event(const TrayIconEvent& event) = 0;
};

}  // namespace shell
