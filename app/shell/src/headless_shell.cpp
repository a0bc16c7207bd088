/*
 * Runs the shell without a display: window states live in a map, dialogs take answers queued
 * beforehand, and notifications, openings and page deliveries go into capped records that can be
 * read back. Work reaches the loop through post, and run or pump takes it off the queue one task
 * at a time on the calling thread. invoke and its blocking forms send their messages through
 * handle_page_message, as a page would. State shared between threads is guarded by mutex_, which
 * is released before tasks, observers and focus notifications run, so these can call back into the
 * shell.
 */
#include "shell/headless_shell.hpp"

#include <cstddef>
#include <iterator>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "json_text.hpp"
#include <records/codec.hpp>
#include <records/utf8.hpp>

namespace shell {
namespace {

// A text of a record; a byte that is not UTF-8 shows as U+FFFD.
records::Value text(std::string_view s) {
  // Valid text is taken unchanged; the lossy rewrite is made only for the rest.
  return records::valid_utf8(s) ? records::Value(s) : records::Value(records::utf8_lossy(s));
}

// A missing text becomes a null value, which keeps it distinct from an empty one.
records::Value text_or_null(const std::optional<std::string>& s) { return s ? text(*s) : records::Value(); }

// A record's JSON text: its keys in ascending order.
std::string detail(records::Object fields) { return *records::to_text(records::Value(std::move(fields))); }

// The bridge's reply, {"ok":v} or {"err":v}, with v's text as the bridge wrote it.
CommandReply reply_of(const std::string& reply) {
  // Only the first key is read. {"ok":5} gives a result with the text 5, and {"err":"no"} gives an
  // error value that keeps its quotes. A key other than "ok" counts as an error, while an empty
  // object or unreadable text falls through to the fixed error below.
  records::Reader r(reply);
  std::string_view key;
  bool has = false;
  std::string value;
  if (r.begin_object() && r.next_key(key, has) && has) {
    const bool ok = key == "ok";
    if (r.read_raw(value))
      return ok ? CommandReply::result(std::move(value)) : CommandReply::error_value(std::move(value));
  }
  return CommandReply::error_text("invalid bridge reply");
}

// Appends to a record, dropping the oldest past the cap.
template <class T, class V>
void keep(std::deque<T>& record, V&& value) {
  // The new entry goes in before the trim, so it survives and the oldest goes. The caller must
  // hold mutex_, since the records are shared between threads.
  record.emplace_back(std::forward<V>(value));
  while (record.size() > HeadlessShell::kKeptRecords) record.pop_front();
}

template <class T>
std::vector<T> copy_of(const std::deque<T>& record) {
  return std::vector<T>(record.begin(), record.end());
}

}  // namespace

// Seeds the window states from the configured windows. A window configured with focus but not
// visible starts unfocused, the same rule focus_window applies.
HeadlessShell::HeadlessShell(AppContext context, std::vector<std::string> process_args)
    : Shell(std::move(context), std::move(process_args)) {
  for (const auto& w : this->context().windows) {
    WindowState s;
    s.visible = w.visible;
    s.focused = w.visible && w.focus;
    s.title = w.title;
    windows_.emplace(w.label, s);
  }
}

// The call stands in the destructor's body because members are still alive there; the mutex and
// the queue are destroyed only afterwards.
HeadlessShell::~HeadlessShell() { stop_answers(); }

// Can be called from any thread, a running task included. The lock is dropped before the notify so
// that the woken loop does not run straight into a held mutex.
void HeadlessShell::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

// False until run or pump has been entered once. The thread id stays set after they return, so the
// last thread to enter either still counts as the loop.
bool HeadlessShell::on_event_loop() const {
  std::lock_guard lock(mutex_);
  return loop_thread_ && *loop_thread_ == std::this_thread::get_id();
}

// Makes the caller the loop thread. Without wait_for it drains the queue and returns; with it, it
// goes on until wait_for is true. The condition is looked at only when the queue is empty, so
// tasks already queued run first even if it holds. An exit code does not end it.
void HeadlessShell::pump(const std::function<bool()>& wait_for) {
  {
    std::lock_guard lock(mutex_);
    loop_thread_ = std::this_thread::get_id();
  }
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (queue_.empty()) {
        if (!wait_for) break;
        // wait_for runs unlocked because it takes locks of its own. A task posted in that gap is
        // not missed: the wait below tests the queue before it sleeps.
        lock.unlock();
        if (wait_for()) break;
        lock.lock();
        cv_.wait(lock, [&] { return !queue_.empty(); });
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the lock released, so the task can post more work or call other methods that lock.
    task();
  }
}

int HeadlessShell::run() {
  {
    std::lock_guard lock(mutex_);
    loop_thread_ = std::this_thread::get_id();
  }
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return !queue_.empty() || exit_code_.has_value(); });
      // The exit code counts only once the queue is empty. With two tasks queued and exit(3)
      // called, both tasks run, and whatever they post, before 3 is returned.
      if (queue_.empty() && exit_code_) return *exit_code_;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

void HeadlessShell::exit(int code) {
  {
    std::lock_guard lock(mutex_);
    // The first code wins: exit(1) followed by exit(0) ends the loop with 1.
    if (!exit_code_) exit_code_ = code;
  }
  cv_.notify_all();
}

// Sets the flag and reports it to the observer; the loop goes on until exit is called.
void HeadlessShell::restart() {
  {
    std::lock_guard lock(mutex_);
    restart_requested_ = true;
  }
  record("restart", "true");
}

bool HeadlessShell::restart_requested() const {
  std::lock_guard lock(mutex_);
  return restart_requested_;
}

void HeadlessShell::invoke(std::string window, std::string cmd, std::string args_json,
                           std::function<void(CommandReply)> done) {
  // Builds the message on the loop, not in the caller. Command a with arguments {"x":1} becomes
  // {"cmd":"a","args":{"x":1}}, and the arguments oops become the text "oops". The doubled braces
  // are fmt's escape for single ones.
  post([this, window = std::move(window), cmd = std::move(cmd), args_json = std::move(args_json),
        done = std::move(done)] {
    // Arguments that are no JSON go as a text, for the bridge to refuse.
    const std::string message = fmt::format(R"({{"cmd":{},"args":{}}})", json_quote(cmd),
                                            is_json_text(args_json) ? args_json : json_quote(args_json));
    handle_page_message(window, message, [done](std::string reply) { done(reply_of(reply)); });
  });
}

// Blocks by pumping on the calling thread, which becomes the loop thread, so other queued tasks
// run here too.
CommandReply HeadlessShell::invoke_sync(std::string window, std::string cmd, std::string args_json) {
  // Result and mutex are shared with the callback rather than kept on the stack. Should a task
  // throw out of pump, a later answer still writes to live memory.
  auto result = std::make_shared<std::optional<CommandReply>>();
  auto m = std::make_shared<std::mutex>();
  invoke(std::move(window), std::move(cmd), std::move(args_json), [result, m](CommandReply r) {
    std::lock_guard lock(*m);
    *result = std::move(r);
  });
  pump([&] {
    std::lock_guard lock(*m);
    return result->has_value();
  });
  std::lock_guard lock(*m);
  return **result;
}

// Like invoke_sync, but the message goes in as given and the reply comes back as raw text, without
// reply_of taking it apart.
std::string HeadlessShell::page_message_sync(std::string window, std::string message) {
  auto reply = std::make_shared<std::optional<std::string>>();
  auto m = std::make_shared<std::mutex>();
  post([this, reply, m, window = std::move(window), message = std::move(message)] {
    handle_page_message(window, message, [reply, m](std::string text) {
      std::lock_guard lock(*m);
      *reply = std::move(text);
    });
  });
  pump([&] {
    std::lock_guard lock(*m);
    return reply->has_value();
  });
  std::lock_guard lock(*m);
  return **reply;
}

void HeadlessShell::set_emit_observer(std::function<void(const std::string&, const std::string&)> fn) {
  std::lock_guard lock(mutex_);
  emit_observer_ = std::move(fn);
}

void HeadlessShell::observe_emit(std::string_view event, const std::string& payload_json) {
  std::function<void(const std::string&, const std::string&)> fn;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called outside it, so the observer can call methods that take
    // mutex_. A call already under way can still reach an observer that has just been replaced.
    fn = emit_observer_;
  }
  if (fn) fn(std::string(event), payload_json);
}

void HeadlessShell::deliver_to_page(std::string_view label, std::uint64_t handler, std::string delivery_json) {
  Delivery d{std::string(label), handler, std::move(delivery_json)};
  std::function<void(const Delivery&)> fn;
  {
    std::lock_guard lock(mutex_);
    // Kept before the observer is told, so an observer that calls take_deliveries finds this
    // delivery there. It is copied because the observer still needs it.
    keep(deliveries_, d);
    fn = observer_.delivered;
  }
  if (fn) fn(d);
}

void HeadlessShell::set_observer(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

// Only tells the observer; callers that keep a list add to it themselves. It takes mutex_, so it
// must be called without that lock held.
void HeadlessShell::record(std::string_view what, const std::string& detail_json) {
  std::function<void(std::string_view, const std::string&)> fn;
  {
    std::lock_guard lock(mutex_);
    fn = observer_.recorded;
  }
  if (fn) fn(what, detail_json);
}

void HeadlessShell::new_document(std::string_view label) { forget_window_listeners(label); }

// Empties the record, so a delivery is handed out once, oldest first.
std::vector<HeadlessShell::Delivery> HeadlessShell::take_deliveries() {
  std::lock_guard lock(mutex_);
  std::vector<Delivery> taken(std::make_move_iterator(deliveries_.begin()), std::make_move_iterator(deliveries_.end()));
  deliveries_.clear();
  return taken;
}

// Runs fn with mutex_ held, so fn must stay with the state it is given and not call methods that
// lock. An unknown label gives false and fn is not run.
bool HeadlessShell::with_window(std::string_view label, const std::function<void(WindowState&)>& fn) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  fn(it->second);
  return true;
}

bool HeadlessShell::show_window(std::string_view label) {
  return with_window(label, [](WindowState& w) { w.visible = true; });
}
bool HeadlessShell::hide_window(std::string_view label) {
  return with_window(label, [](WindowState& w) {
    w.visible = false;
    // A hidden window gives up its focus, and showing it again does not bring the focus back.
    w.focused = false;
  });
}
bool HeadlessShell::unminimize_window(std::string_view label) {
  return with_window(label, [](WindowState& w) { w.minimized = false; });
}
bool HeadlessShell::minimize_window(std::string_view label) {
  return with_window(label, [](WindowState& w) { w.minimized = true; });
}
// A hidden window stays unfocused, yet the call returns true because the window exists. The change
// is reported only on the step from unfocused to focused, and after with_window has released the
// lock; a second call in a row reports nothing.
bool HeadlessShell::focus_window(std::string_view label) {
  bool was = false;
  bool found = with_window(label, [&](WindowState& w) {
    was = w.focused;
    w.focused = w.visible;
  });
  if (found && !was && is_window_visible(label)) window_focus_changed(label, true);
  return found;
}
bool HeadlessShell::set_window_keep_above(std::string_view label, bool above) {
  if (!has_window(label)) return false;
  records::Object d;
  d.set("window", text(label));
  d.set("above", above);
  record("keep_above", detail(std::move(d)));
  return true;
}
bool HeadlessShell::set_window_title(std::string_view label, std::string title) {
  // The record is filled first because the title is moved into the window below. It is sent only
  // if the window was found.
  records::Object d;
  d.set("window", text(label));
  d.set("title", text(title));
  if (!with_window(label, [&](WindowState& w) { w.title = std::move(title); })) return false;
  record("title", detail(std::move(d)));
  return true;
}

// No image clears the overlay and is recorded as null. A malformed image is refused before the
// window is looked up, so the window keeps what it had.
std::expected<void, std::string> HeadlessShell::set_overlay(std::string_view label, std::optional<OverlayImage> image) {
  if (image && !image->well_formed()) return std::unexpected(std::string(kMalformedOverlayText));
  records::Value shown;
  if (image) {
    records::Object pixels;
    pixels.set("width", image->width);
    pixels.set("height", image->height);
    // Two hex digits a byte keep the width fixed: 255, 0, 10 becomes "ff000a". This must happen
    // before the image is moved into the window.
    pixels.set("rgba", fmt::format("{:02x}", fmt::join(image->rgba, "")));
    shown = std::move(pixels);
  }
  if (!with_window(label, [&](WindowState& w) { w.overlay = std::move(image); }))
    return std::unexpected(no_window_text(label));
  records::Object d;
  d.set("window", text(label));
  d.set("image", std::move(shown));
  record("overlay", detail(std::move(d)));
  return {};
}

// This and the next method change no state; they only tell whether the window exists.
bool HeadlessShell::toggle_maximize_window(std::string_view label) { return has_window(label); }
bool HeadlessShell::start_dragging_window(std::string_view label) { return has_window(label); }

std::optional<Shell::WindowInfo> HeadlessShell::window_info(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  // Visibility, focus and title come from the live state, size and decorations from the
  // configuration. A window without a configuration entry reports 0 by 0 and undecorated.
  WindowInfo info{it->second.visible, it->second.focused, it->second.minimized, false, it->second.title, 0, 0};
  if (const auto* cfg = context().window(label)) {
    info.width = cfg->width;
    info.height = cfg->height;
    info.decorated = cfg->decorations;
  }
  return info;
}

std::optional<HeadlessShell::WindowState> HeadlessShell::window_state(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

// A label already in the map keeps its present state.
void HeadlessShell::add_window(std::string label) {
  std::lock_guard lock(mutex_);
  windows_.emplace(std::move(label), WindowState{});
}

// Sets the focus as told, even on a hidden window, unlike focus_window. For an unknown label
// changed stays false, so nothing is reported.
void HeadlessShell::set_window_focus(std::string_view label, bool focused) {
  bool changed = false;
  with_window(label, [&](WindowState& w) {
    changed = w.focused != focused;
    w.focused = focused;
  });
  if (changed) window_focus_changed(label, focused);
}

bool HeadlessShell::request_close(std::string_view label) {
  if (!has_window(label)) return false;
  // A handler that returns true keeps the window open. The method's own result says that the
  // window existed, not that it closed. The handler runs before the lock is taken.
  if (!run_close_handler(label)) {
    std::lock_guard lock(mutex_);
    windows_.erase(windows_.find(label));
  }
  return true;
}

std::expected<void, std::string> HeadlessShell::create_tray(TrayOptions options) {
  remember_tray(std::move(options));
  return {};
}

void HeadlessShell::open_dialog(FileDialogOptions, std::function<void(std::optional<std::vector<std::string>>)> done) {
  std::optional<std::vector<std::string>> answer;
  {
    // The answer is taken at the call, not when the task runs, so dialogs get answers in the order
    // they were opened. With none queued, done receives an empty optional, the same as a queued
    // empty answer.
    std::lock_guard lock(mutex_);
    if (!open_answers_.empty()) {
      answer = std::move(open_answers_.front());
      open_answers_.pop_front();
    }
  }
  post([done = std::move(done), answer = std::move(answer)] { done(answer); });
}

void HeadlessShell::message_dialog(MessageDialogOptions options, std::function<void(std::string)> done) {
  // With no answer queued, the cancel label is the reply, or the ok label if there is no cancel.
  // Labels Save and Discard give Discard; Save alone gives Save.
  std::string answer = options.cancel_label.value_or(options.ok_label);
  {
    std::lock_guard lock(mutex_);
    if (!message_answers_.empty()) {
      answer = std::move(message_answers_.front());
      message_answers_.pop_front();
    }
  }
  // Indexed by the kind's numeric value, so the order here must match the enum.
  const char* kinds[] = {"info", "warning", "error"};
  records::Object d;
  d.set("message", text(options.message));
  d.set("title", text(options.title));
  d.set("kind", kinds[static_cast<int>(options.kind)]);
  d.set("ok", text(options.ok_label));
  d.set("cancel", text_or_null(options.cancel_label));
  d.set("answer", text(answer));
  record("message", detail(std::move(d)));
  {
    std::lock_guard lock(mutex_);
    keep(message_dialogs_, std::move(options));
  }
  post([done = std::move(done), answer = std::move(answer)] { done(answer); });
}

void HeadlessShell::queue_open_dialog_answer(std::optional<std::vector<std::string>> answer) {
  std::lock_guard lock(mutex_);
  open_answers_.push_back(std::move(answer));
}

void HeadlessShell::queue_message_dialog_answer(std::string label) {
  std::lock_guard lock(mutex_);
  message_answers_.push_back(std::move(label));
}

// Calls done directly, before returning, where the dialogs post it to the loop. With a failure
// set, nothing is recorded or kept.
void HeadlessShell::show_notification(std::string title, std::optional<std::string> body, NotifyDone done) {
  std::optional<std::string> failure;
  {
    std::lock_guard lock(mutex_);
    failure = notification_failure_;
  }
  if (failure) {
    if (done) done(std::unexpected(*failure));
    return;
  }
  records::Object d;
  d.set("title", text(title));
  d.set("body", text_or_null(body));
  record("notify", detail(std::move(d)));
  {
    std::lock_guard lock(mutex_);
    keep(notifications_, std::pair{std::move(title), std::move(body)});
  }
  if (done) done({});
}

bool HeadlessShell::has_tray_host() const {
  std::lock_guard lock(mutex_);
  return tray_host_;
}

void HeadlessShell::set_tray_host(bool present) {
  std::lock_guard lock(mutex_);
  tray_host_ = present;
}

// Stays in force for later notifications until it is replaced; an empty value lets them succeed
// again.
void HeadlessShell::set_notification_failure(std::optional<std::string> failure) {
  std::lock_guard lock(mutex_);
  notification_failure_ = std::move(failure);
}

std::expected<void, std::string> HeadlessShell::open_external(std::string target, std::optional<std::string>) {
  // Comes before the lock, because record takes mutex_ itself, and before the target is moved into
  // the list.
  record("open", json_quote(target));
  std::lock_guard lock(mutex_);
  keep(opened_, std::move(target));
  return {};
}

std::expected<void, std::string> HeadlessShell::reveal_in_folder(std::string path) {
  record("reveal", json_quote(path));
  std::lock_guard lock(mutex_);
  // Shares the list with open_external; the prefix tells them apart, so /a is kept as reveal:/a.
  keep(opened_, "reveal:" + path);
  return {};
}

// Returns a copy, oldest first, and leaves the record as it is, unlike take_deliveries.
std::vector<std::string> HeadlessShell::opened() const {
  std::lock_guard lock(mutex_);
  return copy_of(opened_);
}

std::vector<std::pair<std::string, std::optional<std::string>>> HeadlessShell::notifications() const {
  std::lock_guard lock(mutex_);
  return copy_of(notifications_);
}

std::vector<MessageDialogOptions> HeadlessShell::message_dialogs() const {
  std::lock_guard lock(mutex_);
  return copy_of(message_dialogs_);
}

}  // namespace shell
