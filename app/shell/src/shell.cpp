#include "shell/shell.hpp"

#include <base/ascii.hpp>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/atomic_write.hpp"
#include "shell/desktop_entry.hpp"

namespace shell {

using nlohmann::json;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Texts and replies.

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }
std::string not_allowed_text(std::string_view name) { return fmt::format("Command {} not allowed by ACL", name); }
std::string no_window_text(std::string_view label) { return fmt::format("no window labelled {}", label); }

std::string json_quote(std::string_view text) { return json(std::string(text)).dump(); }

CommandReply CommandReply::error_text(std::string_view message) { return {false, json_quote(message)}; }

struct Responder::State {
  std::mutex mutex;
  bool answered = false;
  std::function<void(CommandReply)> deliver;
};

Responder::Responder(std::function<void(CommandReply)> deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

void Responder::answer(CommandReply reply) const {
  if (!state_) return;
  std::function<void(CommandReply)> deliver;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->answered) return;
    state_->answered = true;
    deliver = std::move(state_->deliver);
  }
  if (deliver) deliver(std::move(reply));
}

bool Responder::answered() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->answered;
}

// ---------------------------------------------------------------------------
// The shared core of both shells.

namespace {

struct Listener {
  int id;
  std::string event;
  std::string window;  // the window whose page registered it
  bool any_target;
  std::string target_label;
  std::uint64_t handler;
};

struct NativeListener {
  int id;
  std::string event;
  std::function<void(const std::string&)> fn;
};

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

std::string wrap_reply(const CommandReply& r) {
  // The answer is embedded as JSON text; refuse what would break the page's parse.
  if (!json::accept(r.json)) return json{{"err", "the command's answer is not valid JSON"}}.dump();
  return fmt::format("{{\"{}\":{}}}", r.ok ? "ok" : "err", r.json);
}

std::string env_or(const char* name, const fs::path& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback.string();
}

fs::path home_dir() {
  const char* h = std::getenv("HOME");
  return h ? fs::path(h) : fs::path("/");
}

fs::path config_home() { return env_or("XDG_CONFIG_HOME", home_dir() / ".config"); }
fs::path data_home() { return env_or("XDG_DATA_HOME", home_dir() / ".local" / "share"); }

std::string self_exe() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("orvane-launcher") : p.string();
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view content) {
  fs::path tmp = path;
  tmp += ".tmp";
  platform::AtomicWriteOptions how;
  how.temp_path = tmp;
  how.mode = 0644;
  how.create_parent = true;
  // The fixed temporary name is cleared by the next write.
  how.remove_temp_on_failure = false;
  // The file is in place once renamed; a folder that cannot be flushed does not undo that.
  how.folder_sync_required = false;
  auto written = platform::atomic_write(path, content, how);
  if (written) return {};
  using Step = platform::AtomicWriteError::Step;
  const auto& e = written.error();
  switch (e.step) {
    case Step::CreateDir:
      return std::unexpected(fmt::format("could not create {}: {}", e.path.string(), e.cause.message()));
    case Step::CreateTemp:
    case Step::WriteTemp:
      return std::unexpected(fmt::format("could not write {}: {}", e.path.string(), e.cause.message()));
    case Step::Rename:
    case Step::SyncFolder:
      break;
  }
  return std::unexpected(fmt::format("could not replace {}: {}", e.path.string(), e.cause.message()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

struct Shell::Core {
  AppContext context;
  std::vector<std::string> args;

  // Guards everything below; never held while calling out.
  mutable std::mutex mutex;
  CommandHandler dispatcher;
  std::vector<Listener> listeners;
  std::vector<NativeListener> native_listeners;
  int next_listener = 1;
  int next_native = 1;
  std::map<std::string, std::function<bool()>, std::less<>> close_handlers;
  std::optional<TrayOptions> tray;
  std::vector<std::string> schemes;
  std::vector<std::string> current_links;
  SecondInstanceHandler second_instance;
  std::atomic<bool> notify_failure_logged = false;

  // Answers and posted work may arrive after the shell is gone; they are
  // dropped then.
  struct Alive {
    std::mutex mutex;
    Shell* shell = nullptr;
  };
  std::shared_ptr<Alive> alive = std::make_shared<Alive>();
};

Shell::Shell(AppContext context, std::vector<std::string> process_args) : core_(std::make_unique<Core>()) {
  core_->context = std::move(context);
  core_->args = std::move(process_args);
  core_->schemes = core_->context.plugins.deep_link_schemes;
  core_->alive->shell = this;
  // A first start with a link of our scheme makes it the current link.
  const auto& a = core_->args;
  if (a.size() == 2) {
    auto colon = a[1].find(':');
    if (colon != std::string::npos) {
      auto scheme = base::to_lower(std::string_view(a[1]).substr(0, colon));
      for (const auto& s : core_->schemes)
        if (base::to_lower(s) == scheme) core_->current_links = {a[1]};
    }
  }
}

Shell::~Shell() { stop_answers(); }

void Shell::stop_answers() {
  std::lock_guard lock(core_->alive->mutex);
  core_->alive->shell = nullptr;
}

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
  core_->close_handlers.insert_or_assign(std::move(label), std::move(handler));
}

bool Shell::run_close_handler(std::string_view label) {
  std::function<bool()> handler;
  {
    std::lock_guard lock(core_->mutex);
    auto it = core_->close_handlers.find(label);
    if (it != core_->close_handlers.end()) handler = it->second;
  }
  return handler ? handler() : false;
}

// --- events ----------------------------------------------------------------

void Shell::emit(std::string_view event, std::string payload_json) {
  if (!json::accept(payload_json)) payload_json = "null";
  observe_emit(event, payload_json);
  std::vector<Listener> targets;
  std::vector<std::function<void(const std::string&)>> natives;
  {
    std::lock_guard lock(core_->mutex);
    for (const auto& l : core_->listeners)
      if (l.event == event) targets.push_back(l);
    for (const auto& n : core_->native_listeners)
      if (n.event == event) natives.push_back(n.fn);
  }
  std::string name(event);
  post([this, name, payload_json, targets = std::move(targets), natives = std::move(natives)] {
    for (const auto& l : targets)
      deliver_to_page(l.window, l.handler, fmt::format(R"({{"event":{},"id":{},"payload":{}}})", json_quote(name), l.id,
                                                      payload_json));
    for (const auto& fn : natives) fn(payload_json);
  });
}

void Shell::emit_to(std::string_view window, std::string_view event, std::string payload_json) {
  if (!json::accept(payload_json)) payload_json = "null";
  observe_emit(event, payload_json);
  std::vector<Listener> targets;
  {
    std::lock_guard lock(core_->mutex);
    for (const auto& l : core_->listeners)
      if (l.event == event && (l.any_target || l.target_label == window)) targets.push_back(l);
  }
  std::string name(event);
  post([this, name, payload_json, targets = std::move(targets)] {
    for (const auto& l : targets)
      deliver_to_page(l.window, l.handler, fmt::format(R"({{"event":{},"id":{},"payload":{}}})", json_quote(name), l.id,
                                                      payload_json));
  });
}

int Shell::listen_native(std::string event, std::function<void(const std::string&)> fn) {
  std::lock_guard lock(core_->mutex);
  int id = core_->next_native++;
  core_->native_listeners.push_back({id, std::move(event), std::move(fn)});
  return id;
}

void Shell::unlisten_native(int id) {
  std::lock_guard lock(core_->mutex);
  std::erase_if(core_->native_listeners, [id](const NativeListener& n) { return n.id == id; });
}

void Shell::window_focus_changed(std::string_view label, bool focused) {
  emit_to(label, focused ? kFocusEvent : kBlurEvent, "null");
}

void Shell::forget_window_listeners(std::string_view label) {
  std::lock_guard lock(core_->mutex);
  std::erase_if(core_->listeners, [label](const Listener& l) { return l.window == label; });
}

// --- tray ------------------------------------------------------------------

void Shell::remember_tray(TrayOptions options) {
  std::lock_guard lock(core_->mutex);
  core_->tray = std::move(options);
}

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
  post([this, id = std::string(item_id)] { run_tray_menu(id); });
}

void Shell::tray_icon_event(const TrayIconEvent& event) {
  post([this, event] {
    std::function<void(const TrayIconEvent&)> fn;
    {
      std::lock_guard lock(core_->mutex);
      if (core_->tray) fn = core_->tray->on_icon;
    }
    if (fn) fn(event);
  });
}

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

// --- deep links, second start, autostart -----------------------------------

namespace {

// The user's default handlers live in this section of mimeapps.list.
constexpr std::string_view default_apps_section = "[Default Applications]";

std::string scheme_handler_key(std::string_view scheme) { return fmt::format("x-scheme-handler/{}=", scheme); }

std::vector<std::string> split_lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of `key` inside the default-applications section.
std::optional<std::string> default_handler(const std::vector<std::string>& lines, const std::string& key) {
  auto section = std::find(lines.begin(), lines.end(), default_apps_section);
  if (section == lines.end()) return std::nullopt;
  for (auto it = section + 1; it != lines.end() && !it->starts_with("["); ++it)
    if (it->starts_with(key)) return it->substr(key.size());
  return std::nullopt;
}

}  // namespace

std::expected<void, std::string> Shell::register_scheme(std::string scheme) {
  if (!valid_scheme(scheme)) return std::unexpected(fmt::format("not a URL scheme: {}", scheme));
  std::vector<std::string> schemes;
  {
    std::lock_guard lock(core_->mutex);
    if (std::find(core_->schemes.begin(), core_->schemes.end(), scheme) == core_->schemes.end())
      core_->schemes.push_back(scheme);
    schemes = core_->schemes;
  }
  const std::string desktop_name = core_->context.identity.identifier + ".desktop";
  std::string mime;
  for (const auto& s : schemes) mime += fmt::format("x-scheme-handler/{};", s);
  auto entry = fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nIcon={}\nExec={}\nTerminal=false\nNoDisplay=true\nMimeType={}\n",
      desktop_string_value(core_->context.identity.product_name), core_->context.identity.identifier,
      desktop_exec_value({self_exe()}, "%u"), mime);
  if (auto r = write_file_atomic(data_home() / "applications" / desktop_name, entry); !r) return r;

  // The user's default handler for the scheme, in mimeapps.list.
  fs::path list = config_home() / "mimeapps.list";
  std::vector<std::string> lines = split_lines(read_file(list));
  const std::string key = scheme_handler_key(scheme);
  const std::string wanted = key + desktop_name;
  auto section = std::find(lines.begin(), lines.end(), default_apps_section);
  if (section == lines.end()) {
    lines.emplace_back(default_apps_section);
    lines.push_back(wanted);
  } else {
    auto end = std::find_if(section + 1, lines.end(), [](const std::string& l) { return l.starts_with("["); });
    auto it = std::find_if(section + 1, end, [&](const std::string& l) { return l.starts_with(key); });
    if (it != end)
      *it = wanted;
    else
      lines.insert(end, wanted);
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return write_file_atomic(list, out);
}

std::expected<bool, std::string> Shell::is_scheme_registered(std::string_view scheme) const {
  if (!valid_scheme(scheme)) return std::unexpected(fmt::format("not a URL scheme: {}", scheme));
  const std::string desktop_name = core_->context.identity.identifier + ".desktop";
  const auto handler = default_handler(split_lines(read_file(config_home() / "mimeapps.list")), scheme_handler_key(scheme));
  if (handler != desktop_name) return false;
  // The entry must still start this program (it may have moved) and list the scheme.
  const std::vector<std::string> entry = split_lines(read_file(data_home() / "applications" / desktop_name));
  const std::string exec = "Exec=" + desktop_exec_value({self_exe()}, "%u");
  const std::string mime = fmt::format("x-scheme-handler/{};", scheme);
  const bool starts_us = std::find(entry.begin(), entry.end(), exec) != entry.end();
  const bool lists_scheme = std::any_of(entry.begin(), entry.end(), [&](const std::string& l) {
    return l.starts_with("MimeType=") && l.find(mime) != std::string::npos;
  });
  return starts_us && lists_scheme;
}

void Shell::deliver_deep_link_args(const std::vector<std::string>& args) {
  if (args.size() != 2) return;
  const std::string& url = args[1];
  auto colon = url.find(':');
  if (colon == std::string::npos) return;
  auto scheme = base::to_lower(std::string_view(url).substr(0, colon));
  {
    std::lock_guard lock(core_->mutex);
    if (std::none_of(core_->schemes.begin(), core_->schemes.end(),
                     [&](const std::string& s) { return base::to_lower(s) == scheme; }))
      return;
    core_->current_links = {url};
  }
  emit(kDeepLinkEvent, json::array({url}).dump());
}

std::vector<std::string> Shell::current_deep_links() const {
  std::lock_guard lock(core_->mutex);
  return core_->current_links;
}

void Shell::set_second_instance_handler(SecondInstanceHandler handler) {
  std::lock_guard lock(core_->mutex);
  core_->second_instance = std::move(handler);
}

void Shell::deliver_second_instance(std::vector<std::string> args, std::string cwd) {
  post([this, args = std::move(args), cwd = std::move(cwd)] {
    SecondInstanceHandler fn;
    {
      std::lock_guard lock(core_->mutex);
      fn = core_->second_instance;
    }
    if (fn) fn(args, cwd);
  });
}

static fs::path autostart_file(const AppContext& ctx) {
  return config_home() / "autostart" / (ctx.identity.identifier + ".desktop");
}

std::expected<void, std::string> Shell::autostart_enable() {
  auto entry = fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nIcon={}\nExec={}\nTerminal=false\nX-GNOME-Autostart-enabled=true\n",
      desktop_string_value(core_->context.identity.product_name), core_->context.identity.identifier,
      desktop_exec_value({self_exe()}));
  return write_file_atomic(autostart_file(core_->context), entry);
}

std::expected<void, std::string> Shell::autostart_disable() {
  std::error_code ec;
  fs::remove(autostart_file(core_->context), ec);
  if (ec) return std::unexpected(fmt::format("could not remove the autostart entry: {}", ec.message()));
  return {};
}

bool Shell::autostart_is_enabled() const {
  std::error_code ec;
  return fs::exists(autostart_file(core_->context), ec);
}

void Shell::restart() {
  const auto& a = core_->args;
  std::vector<char*> argv;
  for (const auto& s : a) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  spdlog::info("restarting the launcher process");
  ::execv("/proc/self/exe", argv.data());
  spdlog::error("restart failed: {}", std::strerror(errno));
}

// --- the bridge ------------------------------------------------------------

namespace {

std::optional<std::string> str(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

void Shell::handle_page_message(std::string_view label, std::string_view message,
                                std::function<void(std::string)> reply) {
  json msg = json::parse(message, nullptr, false);
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    reply(wrap_reply(CommandReply::error_text("invalid bridge message")));
    return;
  }
  std::string cmd = msg["cmd"].get<std::string>();
  json args = msg.contains("args") ? msg["args"] : json::object();
  if (args.is_null()) args = json::object();
  if (!args.is_object()) {
    reply(wrap_reply(CommandReply::error_text(fmt::format("command {} expects an arguments object", cmd))));
    return;
  }

  // Answers go back on the event loop, and only while the shell lives.
  auto answer = [to_shell = poster(), reply](CommandReply r) {
    to_shell([reply, r = std::move(r)](Shell&) { reply(wrap_reply(r)); });
  };

  if (!cmd.starts_with("plugin:")) {
    CommandHandler dispatcher;
    {
      std::lock_guard lock(core_->mutex);
      dispatcher = core_->dispatcher;
    }
    Responder responder(answer);
    if (!dispatcher || !dispatcher(CommandRequest{cmd, args.dump(), std::string(label)}, responder)) {
      reply(wrap_reply(CommandReply::error_text(not_found_text(cmd))));
    }
    return;
  }

  std::optional<std::string> scoped;
  if (cmd == "plugin:opener|open_url") scoped = str(args, "url");
  if (cmd == "plugin:opener|open_path") scoped = str(args, "path");
  std::optional<std::string_view> scoped_view;
  if (scoped) scoped_view = *scoped;
  if (core_->context.permissions.check(label, cmd, scoped_view) != AclDecision::allowed) {
    reply(wrap_reply(CommandReply::error_text(not_allowed_text(cmd))));
    return;
  }

  auto ok = [&](json v) { reply(wrap_reply(CommandReply::result(v.dump()))); };
  auto fail = [&](std::string_view text) { reply(wrap_reply(CommandReply::error_text(text))); };
  const std::string target_window = str(args, "label").value_or(std::string(label));
  const std::string_view name = std::string_view(cmd).substr(std::string_view("plugin:").size());

  if (name == "event|listen") {
    auto event = str(args, "event");
    auto target = args.value("target", json::object({{"kind", "Any"}}));
    if (!event || !valid_event_name(*event))
      return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    if (!args.contains("handler") || !args["handler"].is_number_unsigned())
      return fail("invalid args `handler` for command `listen`: expected a callback handle");
    Listener l{0, *event, std::string(label), true, {}, args["handler"].get<std::uint64_t>()};
    if (target.is_object() && target.value("kind", "") == "Window" && target.contains("label") &&
        target["label"].is_string()) {
      l.any_target = false;
      l.target_label = target["label"].get<std::string>();
    } else if (!target.is_object() || target.value("kind", "") != "Any") {
      return fail("invalid args `target` for command `listen`: unknown event target");
    }
    {
      std::lock_guard lock(core_->mutex);
      l.id = core_->next_listener++;
      core_->listeners.push_back(l);
    }
    return ok(l.id);
  }
  if (name == "event|unlisten") {
    auto event = str(args, "event");
    if (!event || !args.contains("eventId") || !args["eventId"].is_number_integer())
      return fail("invalid args `eventId` for command `unlisten`: expected a listener id");
    int id = args["eventId"].get<int>();
    std::lock_guard lock(core_->mutex);
    std::erase_if(core_->listeners, [&](const Listener& l) { return l.id == id && l.event == *event; });
    return ok(nullptr);
  }
  if (name == "event|emit" || name == "event|emit_to") {
    auto event = str(args, "event");
    if (!event || !valid_event_name(*event))
      return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
    auto target = args.value("target", json::object({{"kind", "Any"}}));
    if (name == "event|emit_to" && target.is_object() && target.value("kind", "") == "Window" &&
        target.contains("label") && target["label"].is_string())
      emit_to(target["label"].get<std::string>(), *event, payload);
    else
      emit(*event, payload);
    return ok(nullptr);
  }

  if (name.starts_with("window|")) {
    auto action = name.substr(7);
    auto done = [&](bool found) { return found ? ok(nullptr) : fail(fmt::format("window not found: {}", target_window)); };
    if (action == "show") return done(show_window(target_window));
    // Hidden with no tray to bring it back, a window would be lost.
    if (action == "hide") return done(has_tray_host() ? hide_window(target_window) : minimize_window(target_window));
    if (action == "minimize") return done(minimize_window(target_window));
    if (action == "set_focus") return done(focus_window(target_window));
    if (action == "close") return done(request_close(target_window));
    if (action == "start_dragging") return done(start_dragging_window(target_window));
    if (action == "internal_toggle_maximize") return done(toggle_maximize_window(target_window));
    auto info = window_info(target_window);
    if (action == "is_visible" || action == "is_focused" || action == "is_minimized" || action == "is_maximized" ||
        action == "title") {
      if (!info) return fail(fmt::format("window not found: {}", target_window));
      if (action == "is_visible") return ok(info->visible);
      if (action == "is_focused") return ok(info->focused);
      if (action == "is_minimized") return ok(info->minimized);
      if (action == "is_maximized") return ok(info->maximized);
      return ok(info->title);
    }
    if (action == "is_closable" || action == "is_resizable" || action == "is_maximizable" ||
        action == "is_minimizable" || action == "is_enabled")
      return ok(true);
    if (action == "is_decorated") {
      auto* w = core_->context.window(target_window);
      return ok(w ? w->decorations : true);
    }
    if (action == "get_all_windows") {
      json labels = json::array();
      for (const auto& w : core_->context.windows)
        if (has_window(w.label)) labels.push_back(w.label);
      return ok(labels);
    }
    return fail(not_found_text(cmd));
  }

  if (name == "opener|open_url" || name == "opener|open_path") {
    // The page names no program to run: the desktop's handler opens it.
    if (args.contains("with") && !args["with"].is_null())
      return fail("opening with a named program is not supported; leave `with` unset");
    auto r = open_external(*scoped, std::nullopt);
    return r ? ok(nullptr) : fail(r.error());
  }
  if (name == "opener|reveal_item_in_dir") {
    std::vector<std::string> paths;
    if (auto p = str(args, "path")) paths.push_back(*p);
    if (args.contains("paths") && args["paths"].is_array())
      for (const auto& p : args["paths"])
        if (p.is_string()) paths.push_back(p.get<std::string>());
    if (paths.empty()) return fail("invalid args `path` for command `reveal_item_in_dir`: expected a path");
    for (const auto& p : paths)
      if (auto r = reveal_in_folder(p); !r) return fail(r.error());
    return ok(nullptr);
  }

  if (name == "dialog|open") {
    auto o = args.value("options", json::object());
    if (!o.is_object()) o = json::object();
    FileDialogOptions options;
    options.directory = o.value("directory", false);
    options.multiple = o.value("multiple", false);
    options.title = o.contains("title") && o["title"].is_string() ? o["title"].get<std::string>() : "";
    if (o.contains("defaultPath") && o["defaultPath"].is_string()) options.default_path = o["defaultPath"];
    if (o.contains("filters") && o["filters"].is_array())
      for (const auto& f : o["filters"]) {
        if (!f.is_object()) continue;
        FileFilter filter;
        filter.name = f.contains("name") && f["name"].is_string() ? f["name"].get<std::string>() : "";
        if (f.contains("extensions") && f["extensions"].is_array())
          for (const auto& e : f["extensions"])
            if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
        options.filters.push_back(std::move(filter));
      }
    bool multiple = options.multiple;
    open_dialog(std::move(options), [answer, multiple](std::optional<std::vector<std::string>> paths) {
      json v = nullptr;
      if (paths && !paths->empty()) v = multiple ? json(*paths) : json(paths->front());
      answer(CommandReply::result(v.dump()));
    });
    return;
  }
  if (name == "dialog|message") {
    MessageDialogOptions options;
    options.message = str(args, "message").value_or("");
    options.title = str(args, "title").value_or("");
    auto kind = str(args, "kind").value_or("info");
    options.kind = kind == "warning" ? MessageKind::warning : kind == "error" ? MessageKind::error : MessageKind::info;
    // buttons: "Ok", "OkCancel", {"OkCustom": ok} or {"OkCancelCustom": [ok, cancel]}.
    json buttons = args.value("buttons", json("Ok"));
    if (buttons == "OkCancel") {
      options.cancel_label = "Cancel";
    } else if (buttons.is_object() && buttons.contains("OkCancelCustom") && buttons["OkCancelCustom"].is_array() &&
               buttons["OkCancelCustom"].size() == 2 && buttons["OkCancelCustom"][0].is_string() &&
               buttons["OkCancelCustom"][1].is_string()) {
      options.ok_label = buttons["OkCancelCustom"][0];
      options.cancel_label = buttons["OkCancelCustom"][1].get<std::string>();
    } else if (buttons.is_object() && buttons.contains("OkCustom") && buttons["OkCustom"].is_string()) {
      options.ok_label = buttons["OkCustom"];
    }
    message_dialog(std::move(options), [answer](std::string chosen) { answer(CommandReply::result(json(chosen).dump())); });
    return;
  }

  if (name == "notification|is_permission_granted") return ok(true);
  if (name == "notification|request_permission" || name == "notification|permission_state" ||
      name == "notification|check_permissions")
    return ok("granted");
  if (name == "notification|notify" || name == "notification|show") {
    auto o = args.value("options", args);
    if (!o.is_object()) o = json::object();
    auto title = str(o, "title");
    if (!title) return fail("invalid args `title` for command `notify`: expected a text");
    show_notification(*title, str(o, "body"), [answer](std::expected<void, std::string> shown) {
      answer(shown ? CommandReply::result("null") : CommandReply::error_text(shown.error()));
    });
    return;
  }

  if (name == "app|name") return ok(core_->context.package.name);
  if (name == "app|version") return ok(core_->context.identity.version);
  if (name == "app|identifier") return ok(core_->context.identity.identifier);
  if (name == "app|shell_version") return ok("1.0.0");
  if (name == "app|supports_multiple_windows") return ok(true);

  if (name == "deep-link|get_current") {
    auto links = current_deep_links();
    return links.empty() ? ok(nullptr) : ok(links);
  }
  if (name == "cli|cli_matches") return ok(json{{"args", json::object()}, {"subcommand", nullptr}});

  if (name == "autostart|enable" || name == "autostart|disable") {
    auto r = name == "autostart|enable" ? autostart_enable() : autostart_disable();
    return r ? ok(nullptr) : fail(r.error());
  }
  if (name == "autostart|is_enabled") return ok(autostart_is_enabled());

  // Granted but not carried by this shell.
  fail(not_found_text(cmd));
}

}  // namespace shell
