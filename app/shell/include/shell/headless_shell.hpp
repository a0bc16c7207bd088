#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.hpp"

namespace shell {

// The shell without a window: the same bridge rules, state and events, with
// the page's side and the user's answers played by the caller. Its event loop
// is whichever thread calls run() or pump().
class HeadlessShell final : public Shell {
 public:
  HeadlessShell(AppContext context, std::vector<std::string> process_args = {});
  ~HeadlessShell() override;

  struct Delivery {
    std::string window;
    std::uint64_t handler;
    std::string json;  // {"event":..,"id":..,"payload":..}
  };
  struct WindowState {
    bool visible = true;
    bool minimized = false;
    bool focused = false;
    std::string title;
    std::optional<OverlayImage> overlay;  // the last one laid over the taskbar button
  };

  // The page's side: invoke a command as the window `window` would, answered
  // on the event loop. invoke_sync runs the loop until the answer comes.
  void invoke(std::string window, std::string cmd, std::string args_json, std::function<void(CommandReply)> done);
  CommandReply invoke_sync(std::string window, std::string cmd, std::string args_json = "{}");
  // One message text exactly as the page's bridge script posts it; answers
  // the reply text ({"ok":..} or {"err":..}), running the loop until it comes.
  std::string page_message_sync(std::string window, std::string message);

  // Every event emitted through the shell, before listeners are matched.
  void set_emit_observer(std::function<void(const std::string& event, const std::string& payload)> fn);
  std::vector<Delivery> take_deliveries();

  // Hears, as each happens, every delivery to the page and every record of
  // what the shell was asked to do outside: "open" (the target), "reveal"
  // (the path), "notify" ({title, body}), "message" ({message, title, kind,
  // ok, cancel, answer}), "keep_above" ({window, above}), "title" ({window,
  // title}), "overlay" ({window, image: null or {width, height, rgba: the
  // pixels in lowercase hex}}) and "restart" (true). Records are JSON text.
  struct Observer {
    std::function<void(const Delivery&)> delivered;
    std::function<void(std::string_view what, const std::string& detail_json)> recorded;
  };
  void set_observer(Observer observer);
  // A new document in the window: the old one's callbacks are gone, so are its listeners.
  void new_document(std::string_view label);

  // The user's answers to the next dialogs (default: cancelled).
  void queue_open_dialog_answer(std::optional<std::vector<std::string>> answer);
  void queue_message_dialog_answer(std::string label);

  // The desktop around the window: whether a tray host is there (default
  // yes), and the failure every notification meets (default none).
  void set_tray_host(bool present);
  void set_notification_failure(std::optional<std::string> failure);

  // What the shell was asked to do in the world outside, the latest
  // `kKeptRecords` of each kind (deliveries too, until taken): a back end
  // that runs for hours on this shell must not grow with every one.
  static constexpr std::size_t kKeptRecords = 1000;
  std::vector<std::string> opened() const;
  std::vector<std::pair<std::string, std::optional<std::string>>> notifications() const;
  std::vector<MessageDialogOptions> message_dialogs() const;
  bool restart_requested() const;
  std::optional<WindowState> window_state(std::string_view label) const;
  // Opens another window (a page of the application under another label).
  void add_window(std::string label);
  void set_window_focus(std::string_view label, bool focused);

  // Runs every queued task; with `wait_for`, keeps waiting for tasks until it holds.
  void pump(const std::function<bool()>& wait_for = {});

  bool show_window(std::string_view label) override;
  bool hide_window(std::string_view label) override;
  bool unminimize_window(std::string_view label) override;
  bool minimize_window(std::string_view label) override;
  bool focus_window(std::string_view label) override;
  bool set_window_keep_above(std::string_view label, bool above) override;
  bool set_window_title(std::string_view label, std::string title) override;
  std::expected<void, std::string> set_overlay(std::string_view label, std::optional<OverlayImage> image) override;
  bool toggle_maximize_window(std::string_view label) override;
  bool start_dragging_window(std::string_view label) override;
  std::optional<WindowInfo> window_info(std::string_view label) const override;
  bool request_close(std::string_view label) override;
  std::expected<void, std::string> create_tray(TrayOptions options) override;
  void open_dialog(FileDialogOptions options,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void message_dialog(MessageDialogOptions options, std::function<void(std::string)> done) override;
  void show_notification(std::string title, std::optional<std::string> body, NotifyDone done) override;
  bool has_tray_host() const override;
  std::expected<void, std::string> open_external(std::string target, std::optional<std::string> with) override;
  std::expected<void, std::string> reveal_in_folder(std::string path) override;
  int run() override;
  void exit(int code) override;
  void serve_until(const std::function<bool()>& done) override { pump(done); }
  void post(std::function<void()> fn) override;
  bool on_event_loop() const override;
  void restart() override;

 protected:
  void deliver_to_page(std::string_view label, std::uint64_t handler, std::string delivery_json) override;
  void observe_emit(std::string_view event, const std::string& payload_json) override;

 private:
  bool with_window(std::string_view label, const std::function<void(WindowState&)>& fn);
  void record(std::string_view what, const std::string& detail_json);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_code_;
  std::optional<std::thread::id> loop_thread_;
  std::map<std::string, WindowState, std::less<>> windows_;
  std::deque<Delivery> deliveries_;
  std::function<void(const std::string&, const std::string&)> emit_observer_;
  Observer observer_;
  std::deque<std::optional<std::vector<std::string>>> open_answers_;
  std::deque<std::string> message_answers_;
  std::deque<std::string> opened_;
  std::deque<std::pair<std::string, std::optional<std::string>>> notifications_;
  std::deque<MessageDialogOptions> message_dialogs_;
  bool restart_requested_ = false;
  bool tray_host_ = true;
  std::optional<std::string> notification_failure_;
  int listener_id_ = 0;
};

}  // namespace shell
