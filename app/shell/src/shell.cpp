/*
 * Holds the parts of the shell that do not depend on a window toolkit: events, close handlers,
 * tray callbacks, notices and restart. An event's listeners are looked up when it is emitted, and
 * the calls to them are posted to run later. Handlers kept under the core mutex are copied out and
 * called after it is released, so they can call back into the shell. Work from outside goes
 * through poster(), which drops it once stop_answers() has run.
 */
#include "shell/shell.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "shell_core.hpp"
#include <base/ascii.hpp>

namespace shell {

std::string no_window_text(std::string_view label) { return fmt::format("no window labelled {}", label); }

Shell::Shell(AppContext context, std::vector<std::string> process_args) : core_(std::make_unique<Core>()) {
  core_->context = std::move(context);
  core_->args = std::move(process_args);
  core_->schemes = core_->context.plugins.deep_link_schemes;
  core_->alive->shell = this;
  // A first start with a link of our scheme makes it the current link.
  const auto& a = core_->args;
  // Only a start with exactly one argument after the program name counts as opened by a link.
  if (a.size() == 2) {
    auto colon = a[1].find(':');
    if (colon != std::string::npos) {
      // Both sides are lowered, so "ABC:x" matches the scheme "abc"; the link itself is stored as
      // it was given.
      auto scheme = base::to_lower(std::string_view(a[1]).substr(0, colon));
      for (const auto& s : core_->schemes)
        if (base::to_lower(s) == scheme) core_->current_links = {a[1]};
    }
  }
}

Shell::~Shell() { stop_answers(); }

// Taking the mutex waits for a poster call already under way; later ones find a null shell and do
// nothing.
void Shell::stop_answers() {
  std::lock_guard lock(core_->alive->mutex);
  core_->alive->shell = nullptr;
}

// The returned function shares ownership of the alive block, not of the shell, so it may be kept
// and called after the shell is gone. The lock is held across post(), which keeps the shell from
// being destroyed between the check and the call.
Shell::Poster Shell::poster() const {
  return [alive = core_->alive](std::function<void(Shell&)> fn) {
    std::lock_guard lock(alive->mutex);
    if (!alive->shell) return;
    Shell* shell = alive->shell;
    shell->post([shell, fn = std::move(fn)] { fn(*shell); });
  };
}

const AppContext& Shell::context() const { return core_->context; }
const std::vector<std::string>& Shell::process_args() const { return core_->args; }

void Shell::set_command_handler(CommandHandler handler) {
  std::lock_guard lock(core_->mutex);
  core_->dispatcher = std::move(handler);
}

void Shell::set_close_requested_handler(std::string label, std::function<bool()> handler) {
  std::lock_guard lock(core_->mutex);
  // A second handler for the same label replaces the first.
  core_->close_handlers.insert_or_assign(std::move(label), std::move(handler));
}

bool Shell::run_close_handler(std::string_view label) {
  std::function<bool()> handler;
  {
    std::lock_guard lock(core_->mutex);
    auto it = core_->close_handlers.find(label);
    if (it != core_->close_handlers.end()) handler = it->second;
  }
  // A window without a handler gives false.
  return handler ? handler() : false;
}

// --- events ----------------------------------------------------------------

namespace {

// What a page's callback gets: JSON text, which the GTK shell places in a
// script as it is.
std::string delivery(const std::string& event, int id, const JsonText& payload) {
  // The payload goes in unquoted because it is JSON already: event "a", id 3 and payload null give
  // {"event":"a","id":3,"payload":null}.
  return fmt::format(R"({{"event":{},"id":{},"payload":{}}})", json_quote(event), id, payload.text());
}

}  // namespace

void Shell::set_emit_observer(EmitObserver observer) { core_->emit_observer = std::move(observer); }

void Shell::emit(std::string_view event, JsonText payload) {
  if (core_->emit_observer) core_->emit_observer(event);
  observe_emit(event, payload.text());
  // Both lists are fixed here, before the post: a listener added afterwards misses this event, and
  // one removed before the posted work runs is still called.
  auto targets = core_->listeners.of_event(event);
  auto natives = core_->listeners.natives_of(event);
  post([this, name = std::string(event), payload = std::move(payload), targets = std::move(targets),
        natives = std::move(natives)] {
    for (const auto& l : targets) deliver_to_page(l.window, l.handler, delivery(name, l.id, payload));
    for (const auto& fn : natives) fn(payload.text());
  });
}

// Reaches native listeners only, and neither the emit observer nor observe_emit() hears of it.
void Shell::emit_to_back_end(std::string_view event, std::string payload_json) {
  auto natives = core_->listeners.natives_of(event);
  post([payload_json = std::move(payload_json), natives = std::move(natives)] {
    for (const auto& fn : natives) fn(payload_json);
  });
}

void Shell::emit_to(std::string_view window, std::string_view event, JsonText payload) {
  if (core_->emit_observer) core_->emit_observer(event);
  observe_emit(event, payload.text());
  // Native listeners are not looked up, so an event sent to one window never reaches them.
  auto targets = core_->listeners.of_event_to(window, event);
  post([this, name = std::string(event), payload = std::move(payload), targets = std::move(targets)] {
    for (const auto& l : targets) deliver_to_page(l.window, l.handler, delivery(name, l.id, payload));
  });
}

int Shell::listen_native(std::string event, std::function<void(const std::string&)> fn) {
  return core_->listeners.add_native(std::move(event), std::move(fn));
}

void Shell::unlisten_native(int id) { core_->listeners.remove_native(id); }

void Shell::window_focus_changed(std::string_view label, bool focused) {
  emit_to(label, focused ? kFocusEvent : kBlurEvent, "null");
}

void Shell::forget_window_listeners(std::string_view label) { core_->listeners.forget_window(label); }

// --- tray and notices --------------------------------------------------------

void Shell::remember_tray(TrayOptions options) {
  std::lock_guard lock(core_->mutex);
  core_->tray = std::move(options);
}

// Unknown and disabled items are ignored. The item is checked and the callback copied under the
// lock, then called without it.
void Shell::run_tray_menu(const std::string& item_id) {
  std::function<void(const std::string&)> fn;
  {
    std::lock_guard lock(core_->mutex);
    if (!core_->tray) return;
    auto& items = core_->tray->menu;
    auto it = std::find_if(items.begin(), items.end(), [&](const TrayMenuItem& i) { return i.id == item_id; });
    if (it == items.end() || !it->enabled) return;
    fn = core_->tray->on_menu;
  }
  if (fn) fn(item_id);
}

void Shell::activate_tray_item(std::string_view item_id) {
  // The id is copied into a string because the caller's view may be gone when the posted work
  // runs.
  post([this, id = std::string(item_id)] { run_tray_menu(id); });
}

void Shell::tray_icon_event(const TrayIconEvent& event) {
  post([this, event] {
    // The callback is read when the posted work runs, so a tray remembered in the meantime is the
    // one that answers.
    std::function<void(const TrayIconEvent&)> fn;
    {
      std::lock_guard lock(core_->mutex);
      if (core_->tray) fn = core_->tray->on_icon;
    }
    if (fn) fn(event);
  });
}

// exchange(true) returns the old flag, so the first failure logs a warning and later ones only a
// debug line.
void Shell::notify(std::string title, std::optional<std::string> body) {
  show_notification(std::move(title), std::move(body), [core = core_.get()](std::expected<void, std::string> shown) {
    if (shown) return;
    // Without a notification service every notice fails the same way.
    if (!core->notify_failure_logged.exchange(true))
      spdlog::warn("could not show a desktop notification: {}", shown.error());
    else
      spdlog::debug("could not show a desktop notification: {}", shown.error());
  });
}

// Replaces the process image in place, with the same arguments and process id; no destructors run.
// Going through /proc/self/exe does not depend on args[0] or the working directory.
void Shell::restart() {
  const auto& a = core_->args;
  std::vector<char*> argv;
  argv.reserve(a.size() + 1);
  // The pointers borrow the strings in core_->args, which must stay unchanged until execv has
  // copied them.
  for (const auto& s : a) argv.push_back(const_cast<char*>(s.c_str()));
  // execv needs a null pointer after the last argument, hence the extra slot reserved.
  argv.push_back(nullptr);
  spdlog::info("restarting the launcher process");
  ::execv("/proc/self/exe", argv.data());
  // execv returns only on failure, and then the present process carries on.
  spdlog::error("restart failed: {}", std::strerror(errno));
}

}  // namespace shell
