#include "shell/main_window.hpp"

#include <algorithm>
#include <functional>
#include <utility>

namespace shell {

namespace {

// Showing and putting away both run on the event loop, in the order they were
// asked for: a game that exits at once must not leave the window hidden.
void run_on_event_loop(Shell& app, std::function<void()> fn) {
  if (app.on_event_loop())
    fn();
  else
    app.post(std::move(fn));
}

}  // namespace

void show_main_window(Shell& app) {
  run_on_event_loop(app, [&app] {
    if (!app.has_window(kMainWindow)) return;
    // Each request is tried even when the one before failed.
    (void)app.show_window(kMainWindow);
    (void)app.unminimize_window(kMainWindow);
    (void)app.focus_window(kMainWindow);
  });
}

void put_main_window_away(Shell& app) {
  run_on_event_loop(app, [&app] {
    // Hidden with nothing on screen to bring it back, the window would be
    // lost: without a tray host it goes to the task list instead.
    if (app.has_tray_host())
      (void)app.hide_window(kMainWindow);
    else
      (void)app.minimize_window(kMainWindow);
  });
}

void tray_menu_handler(Shell& app, std::string_view item_id) {
  if (item_id == "show") {
    show_main_window(app);
  } else if (item_id == "quit") {
    app.exit(0);
  }
}

void tray_icon_handler(Shell& app, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::click && event.button == MouseButton::left && event.state == ButtonState::up)
    show_main_window(app);
}

std::expected<void, std::string> build_tray_and_hook_main_window(Shell& app) {
  TrayOptions tray;
  tray.id = "main";
  tray.tooltip = "Orvane Launcher";
  tray.menu = {{"show", "Show Orvane Launcher", true}, {"quit", "Quit Launcher", true}};
  tray.show_menu_on_left_click = false;
  tray.icon_png = app.context().default_window_icon;
  tray.on_menu = [&app](const std::string& id) { tray_menu_handler(app, id); };
  tray.on_icon = [&app](const TrayIconEvent& e) { tray_icon_handler(app, e); };
  if (auto r = app.create_tray(std::move(tray)); !r) return r;

  if (app.has_window(kMainWindow)) {
    app.set_close_requested_handler(std::string(kMainWindow), [&app] {
      put_main_window_away(app);
      return true;  // the window is never really closed
    });
  }
  return {};
}

void on_second_instance(Shell& app, const std::vector<std::string>& args, const std::string& /*cwd*/,
                        const std::function<bool(std::string_view)>& is_launch_link) {
  app.deliver_deep_link_args(args);
  bool launch_link =
      is_launch_link && std::any_of(args.begin(), args.end(), [&](const std::string& a) { return is_launch_link(a); });
  if (!launch_link) show_main_window(app);
}

}  // namespace shell
