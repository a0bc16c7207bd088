#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/app_context.hpp"

namespace shell {

// ---------------------------------------------------------------------------
// Commands of the page.

// One command request as the shell hands it to the application's dispatcher.
struct CommandRequest {
  std::string name;       // matched byte for byte by the dispatcher
  std::string args_json;  // one JSON object, camelCase keys
  std::string window;     // label of the calling window
};

// A command's answer: a JSON value, either the result or the error value
// (in practice a JSON string with the error's message).
struct CommandReply {
  bool ok = true;
  std::string json;

  static CommandReply result(std::string json) { return {true, std::move(json)}; }
  static CommandReply error_value(std::string json) { return {false, std::move(json)}; }
  static CommandReply error_text(std::string_view message);
};

// The one-shot answer channel of a request. Callable from any thread; the
// first answer wins and later ones are ignored. Dropping it unanswered leaves
// the page's call pending (the restart command relies on that).
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::function<void(CommandReply)> deliver);
  void answer(CommandReply reply) const;
  void ok(std::string json) const { answer(CommandReply::result(std::move(json))); }
  void fail(std::string_view message) const { answer(CommandReply::error_text(message)); }
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The application's dispatcher: takes the request and answers it later
// through the responder, or returns false when it does not know the name
// (the shell then answers "Command {name} not found"). Called on the
// event-loop thread; it must not block.
using CommandHandler = std::function<bool(CommandRequest, Responder)>;

std::string not_found_text(std::string_view name);    // "Command {name} not found"
std::string not_allowed_text(std::string_view name);  // "Command {name} not allowed by ACL"

// JSON text of a string value, for answers built without a JSON library.
std::string json_quote(std::string_view text);

// ---------------------------------------------------------------------------
// Tray.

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

// ---------------------------------------------------------------------------
// Dialogs.

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

enum class MessageKind { info, warning, error };

struct MessageDialogOptions {
  std::string message;
  std::string title;
  MessageKind kind = MessageKind::info;
  std::string ok_label = "Ok";
  std::optional<std::string> cancel_label;  // none: a single button
};

// ---------------------------------------------------------------------------
// Taskbar overlay.

// A small picture laid over a window's taskbar button: 8-bit RGBA, not
// premultiplied, rows from the top, pixels from the left.
struct OverlayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

  bool well_formed() const {
    return width > 0 && height > 0 && rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  }
  bool operator==(const OverlayImage&) const = default;
};

// The refusals of an overlay request, the same from every shell.
inline constexpr std::string_view kMalformedOverlayText = "the overlay image is not width × height RGBA pixels";
std::string no_window_text(std::string_view label);  // "no window labelled {label}"

// ---------------------------------------------------------------------------
// The window shell. One implementation drives GTK/WebKit, another runs with
// no window for tests and the back end's command harness; both answer the
// page's bridge through the same rules.

class Shell {
 public:
  Shell(AppContext context, std::vector<std::string> process_args);
  virtual ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  const AppContext& context() const;
  const std::vector<std::string>& process_args() const;

  // Managed state, looked up by type.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    state_.insert_or_assign(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(state_mutex_);
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // The dispatcher for every command of the page without the "plugin:" prefix.
  void set_command_handler(CommandHandler handler);

  // Events to the page: `emit` reaches every listener of the event, `emit_to`
  // the listeners of one window and those listening on any target. The
  // payload is JSON text. Callable from any thread.
  void emit(std::string_view event, std::string payload_json = "null");
  void emit_to(std::string_view window, std::string_view event, std::string payload_json = "null");
  // Native listeners (the back end's own, e.g. for deep links). Returns an id.
  int listen_native(std::string event, std::function<void(const std::string& payload_json)> fn);
  void unlisten_native(int id);

  // Windows. Requests from another thread are forwarded to the event loop;
  // each returns false when no window has that label.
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
  void set_close_requested_handler(std::string label, std::function<bool()> handler);

  // Whether something on the desktop shows tray icons now (a StatusNotifier
  // host or an XEmbed tray): without one a hidden window cannot be reached.
  virtual bool has_tray_host() const = 0;

  // Tray. A second tray with the same id replaces the first.
  virtual std::expected<void, std::string> create_tray(TrayOptions options) = 0;
  // As a click on the tray's menu item would (there may be no tray host).
  void activate_tray_item(std::string_view item_id);
  // As a gesture on the tray icon would.
  void tray_icon_event(const TrayIconEvent& event);

  // Dialogs; the callback runs on the event loop. `open_dialog` answers the
  // chosen paths or nothing when cancelled; `message_dialog` the label of the
  // button chosen (the cancel label, or "Cancel", when dismissed).
  virtual void open_dialog(FileDialogOptions options,
                           std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  virtual void message_dialog(MessageDialogOptions options, std::function<void(std::string)> done) = 0;

  // Shows a desktop notification; `done` gets the failure when none could
  // be shown (no notification service, for one). Callable from any thread.
  using NotifyDone = std::function<void(std::expected<void, std::string>)>;
  virtual void show_notification(std::string title, std::optional<std::string> body, NotifyDone done) = 0;
  // Fire and forget: a failure is logged, as a warning the first time only.
  void notify(std::string title, std::optional<std::string> body);
  // Opens a URL or path with the desktop's handler (`with` names a program).
  virtual std::expected<void, std::string> open_external(std::string target,
                                                         std::optional<std::string> with) = 0;
  virtual std::expected<void, std::string> reveal_in_folder(std::string path) = 0;

  // Autostart at log-on: an XDG autostart entry that starts this executable.
  std::expected<void, std::string> autostart_enable();
  std::expected<void, std::string> autostart_disable();
  bool autostart_is_enabled() const;

  // Deep links. `register_scheme` makes the desktop hand links of the scheme
  // to this executable; `deliver_deep_link_args` is the deep-link plugin's
  // share of a start (the program path and one URL of a registered scheme
  // raise "deep-link://new-url" with [url]).
  std::expected<void, std::string> register_scheme(std::string scheme);
  // True when the user's default handler of the scheme is this program's
  // desktop entry and that entry still lists the scheme.
  std::expected<bool, std::string> is_scheme_registered(std::string_view scheme) const;
  void deliver_deep_link_args(const std::vector<std::string>& args);
  std::vector<std::string> current_deep_links() const;

  // Second start: the single-instance layer calls `deliver_second_instance`
  // with the second process's arguments (program path first) and working
  // folder; the handler runs on the event loop.
  using SecondInstanceHandler = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;
  void set_second_instance_handler(SecondInstanceHandler handler);
  void deliver_second_instance(std::vector<std::string> args, std::string cwd);

  // Event loop.
  virtual int run() = 0;                    // returns the exit code given to exit()
  virtual void exit(int code) = 0;          // from any thread
  virtual void post(std::function<void()> fn) = 0;  // run on the event loop
  virtual bool on_event_loop() const = 0;
  // For a thread the shell does not own, which may outlive it: the poster
  // runs `fn` with the shell on the event loop while the shell lives, and
  // drops it once the shell is gone.
  using Poster = std::function<void(std::function<void(Shell&)> fn)>;
  Poster poster() const;
  // Restarts the process with its arguments; does not return on success.
  virtual void restart();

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
  struct Core;
  std::unique_ptr<Core> core_;
  mutable std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> state_;
};

// Event names of the shell itself.
inline constexpr std::string_view kFocusEvent = "orvane://focus";
inline constexpr std::string_view kBlurEvent = "orvane://blur";
inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

}  // namespace shell
