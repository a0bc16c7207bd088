#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.hpp"
#include "shell/command_bridge.hpp"
#include "shell/desktop_integration.hpp"
#include "shell/dialogs.hpp"
#include "shell/event_loop.hpp"
#include "shell/notifications.hpp"
#include "shell/opener.hpp"
#include "shell/poster.hpp"
#include "shell/state_registry.hpp"
#include "shell/tray.hpp"
#include "shell/windows.hpp"

namespace shell {

// The window shell. One implementation drives GTK/WebKit, another runs with
// no window for tests and the back end's command harness; both answer the
// page's bridge through the same rules. This class keeps what the two share:
// the bridge and its listeners, the close handlers, the tray's menu, the
// desktop integration and the application's state.
class Shell : public Windows,
              public Tray,
              public Dialogs,
              public Notifications,
              public Opener,
              public DesktopIntegration,
              public EventLoop,
              public CommandBridge,
              public StateRegistry {
 public:
  Shell(AppContext context, std::vector<std::string> process_args);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  const AppContext& context() const;
  const std::vector<std::string>& process_args() const;

  void set_command_handler(CommandHandler handler) override;
  using CommandBridge::emit;
  using CommandBridge::emit_to;
  void emit(std::string_view event, JsonText payload) override;
  void emit_to(std::string_view window, std::string_view event, JsonText payload) override;
  int listen_native(std::string event, std::function<void(const std::string& payload_json)> fn) override;
  void unlisten_native(int id) override;

  void set_close_requested_handler(std::string label, std::function<bool()> handler) override;
  void activate_tray_item(std::string_view item_id) override;
  void tray_icon_event(const TrayIconEvent& event) override;
  void notify(std::string title, std::optional<std::string> body) override;

  std::expected<void, std::string> autostart_enable() override;
  std::expected<void, std::string> autostart_disable() override;
  bool autostart_is_enabled() const override;
  std::expected<void, std::string> register_scheme(std::string scheme) override;
  std::expected<bool, std::string> is_scheme_registered(std::string_view scheme) const override;
  void deliver_deep_link_args(const std::vector<std::string>& args) override;
  std::vector<std::string> current_deep_links() const override;
  void keep_links_from_page(BackEndLinks taken) override;
  void set_second_instance_handler(SecondInstanceHandler handler) override;
  void deliver_second_instance(std::vector<std::string> args, std::string cwd) override;

  // Sees each event's name as it is emitted, on the emitting thread, before
  // any delivery: a benchmark times the page against it. Set it before the
  // back end starts; it must be quick.
  using EmitObserver = std::function<void(std::string_view event)>;
  void set_emit_observer(EmitObserver observer);

  // For a thread the shell does not own, which may outlive it (shell/poster.hpp).
  using Poster = ::shell::Poster;
  Poster poster() const;
  void restart() override;

 protected:
  // The page's bridge: one message from the window `label`, its JSON text
  // {"cmd":..., "args":{...}}. `reply` gets the JSON of {"ok":v} or {"err":v}.
  void handle_page_message(std::string_view label, std::string_view message,
                           std::function<void(std::string reply_json)> reply);
  // Hands one delivery to a page's callback handle (event loop thread).
  virtual void deliver_to_page(std::string_view label, std::uint64_t handler, std::string delivery_json) = 0;
  // Sees every event emitted, whether or not anything listens.
  virtual void observe_emit(std::string_view /*event*/, const std::string& /*payload_json*/) {}
  // The close handler's verdict: true when the close is prevented.
  bool run_close_handler(std::string_view label);
  void run_tray_menu(const std::string& item_id);
  void remember_tray(TrayOptions options);
  // A window focus change, turned into the focus and blur events.
  void window_focus_changed(std::string_view label, bool focused);
  void forget_window_listeners(std::string_view label);
  // Drops answers and posters' work from now on; called first by a shell's
  // destructor.
  void stop_answers();

 private:
  // An event for the back end's own listeners, never for a page.
  void emit_to_back_end(std::string_view event, std::string payload_json);

  struct Core;
  std::unique_ptr<Core> core_;
};

}  // namespace shell
