/*
 * Implements the shell on GTK and WebKitGTK: windows with a web view each, tray, dialogs,
 * notifications and the event loop. The window records belong to the thread that built the shell;
 * requests from other threads are posted to its loop, after a look at a locked set of labels. A
 * page's message goes through a relay in a script world of its own to a native handler, and the
 * answer returns the same way. GTK must be initialised before the shell is built, and the web
 * context must be set up before the first window opens.
 */
#include "shell/gtk_shell.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include "handover.hpp"
#include "shell/app_icon.hpp"
#include "shell/window_placement.hpp"
#include "software_drawing.hpp"

namespace shell {
namespace {

constexpr const char* kWorld = "orvane-bridge";
// kRelay spells this name out in messageHandlers.orvane, so the two must change together.
constexpr const char* kHandler = "orvane";

// Text as the notification server's markup reads it: every character itself.
std::string escape_markup(const std::string& text) {
  // GLib allocates the escaped text, so it is copied and then given back with g_free.
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out(escaped);
  g_free(escaped);
  return out;
}

// The page's bridge (page_bridge.js, read in at build time), in the page's own
// world of the top frame only.
constexpr const char* kPageBridge =
#include "page_bridge.inc"
    ;

// The relay in a world of its own: the only code that can reach the native
// handler, and only for messages the top frame posted to itself.
constexpr const char* kRelay = R"JS((() => {
  const CHANNEL = "__orvane_bridge__";
  const origin = location.origin;
  if (window !== window.top || origin !== __ORIGIN__) return;
  window.addEventListener("message", async (e) => {
    const m = e.data;
    if (!m || typeof m !== "object" || m[CHANNEL] !== "invoke") return;
    if (e.source !== window || e.origin !== origin) {
      console.warn("bridge: refused a message from another frame");
      return;
    }
    let reply;
    try { reply = await window.webkit.messageHandlers.orvane.postMessage(String(m.message)); }
    catch (err) { reply = JSON.stringify({ err: String(err) }); }
    window.postMessage({ [CHANNEL]: "reply", id: m.id, reply }, origin);
  });
})();)JS";

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, as an empty text matches at each position.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
  return s;
}

// After the origin the address must end or go on with a slash. A bare prefix test would also
// accept a longer host name that merely begins with ours. Null, as for a view without an address,
// is not our page.
bool is_our_page(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  return u.starts_with(kAssetOrigin) && (u.size() == kAssetOrigin.size() || u[kAssetOrigin.size()] == '/');
}

}  // namespace

class GtkShell final : public Shell {
 public:
  // The thread that builds the shell becomes the event-loop thread: on_event_loop compares against
  // the id taken here.
  GtkShell(AppContext context, std::vector<std::string> args, GtkShellHooks hooks)
      : Shell(std::move(context), std::move(args)),
        hooks_(std::move(hooks)),
        loop_thread_(std::this_thread::get_id()) {}

  // A running save timer means a placement not written yet, so it is written now, while the window
  // can still be asked whether it is maximised. gtk_widget_destroy sends no delete event, so
  // on_delete does not run here, and the references it would drop are dropped in this loop.
  ~GtkShell() override {
    stop_answers();
    for (auto& [label, w] : windows_) {
      if (w.save_timer) {
        g_source_remove(w.save_timer);
        save_placement(w);
      }
      if (w.window) gtk_widget_destroy(w.window);
      if (w.ucm) g_object_unref(w.ucm);
      if (w.icon) g_object_unref(w.icon);
    }
    if (indicator_) g_object_unref(indicator_);
    if (web_context_) g_object_unref(web_context_);
  }

  // A failed icon installation is only logged: icon_name_ and notification_icon_ stay empty, and
  // the tray and the notices do without them. A window that cannot be opened ends the start with
  // its error, and the windows after it are not tried.
  std::expected<void, std::string> start() {
    // Desktop entries, the tray and notifications name the icon by the
    // application's identifier; the user's icon theme must hold it.
    const std::string& id = context().identity.identifier;
    if (auto installed = install_app_icon(id)) {
      icon_name_ = id;
      notification_icon_ = "file://" + installed_app_icon_png(id, 128).string();
    } else
      spdlog::warn("could not install the application icon: {}", installed.error());
    // The software GL driver compiles each new kind of drawing on the CPU the
    // first time it is drawn, for up to seconds in a new account (whose shader
    // cache is empty): the first install showed "Installing…" only as it
    // ended. Without a graphics card the engine's own CPU drawing is faster.
    software_drawing_ = only_software_gl();
    if (software_drawing_) spdlog::info("no graphics card for GL: the window is drawn on the CPU");
    web_context_ = webkit_web_context_new();
    // Registered before any view exists, because the first load of each window already uses the
    // scheme.
    webkit_web_context_register_uri_scheme(web_context_, std::string(kAssetScheme).c_str(),
                                           &GtkShell::on_scheme_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context_);
    // WebKit knows nothing of a private scheme: without these marks its pages would not count as a
    // secure origin, and CORS requests to it would be refused.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAssetScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAssetScheme).c_str());
    // Our own page may show notifications from the start: WebKit asks for a
    // permission only on a user gesture, which a background notice never has.
    g_signal_connect(
        web_context_, "initialize-notification-permissions", G_CALLBACK(+[](WebKitWebContext* context, gpointer) {
          WebKitSecurityOrigin* ours = webkit_security_origin_new_for_uri(std::string(kAssetOrigin).c_str());
          GList* allowed = g_list_append(nullptr, ours);
          webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
          // Frees the list's nodes only, so the origin is released by a call of its own.
          g_list_free(allowed);
          webkit_security_origin_unref(ours);
        }),
        nullptr);
    for (const auto& w : context().windows)
      if (auto r = open_window(w); !r) return r;
    return {};
  }

  // --- windows ---------------------------------------------------------------

  bool show_window(std::string_view label) override {
    // A window configured as not visible was only realised by open_window, so this also shows its
    // web view for the first time.
    return on_loop(label, [](GtkWidget* w) {
      gtk_widget_show_all(w);
      gtk_window_present(GTK_WINDOW(w));
    });
  }
  bool hide_window(std::string_view label) override {
    return on_loop(label, [](GtkWidget* w) { gtk_widget_hide(w); });
  }
  bool unminimize_window(std::string_view label) override {
    return on_loop(label, [](GtkWidget* w) { gtk_window_deiconify(GTK_WINDOW(w)); });
  }
  bool minimize_window(std::string_view label) override {
    return on_loop(label, [](GtkWidget* w) { gtk_window_iconify(GTK_WINDOW(w)); });
  }
  bool focus_window(std::string_view label) override {
    return on_loop(label, [](GtkWidget* w) { gtk_window_present(GTK_WINDOW(w)); });
  }
  bool set_window_keep_above(std::string_view label, bool above) override {
    return on_loop(label, [above](GtkWidget* w) {
      gtk_window_set_keep_above(GTK_WINDOW(w), above);
      // Turning it on also raises and focuses the window; turning it off leaves the focus where it
      // is.
      if (above) gtk_window_present(GTK_WINDOW(w));
    });
  }
  bool set_window_title(std::string_view label, std::string title) override {
    return on_loop(label, [title](GtkWidget* w) { gtk_window_set_title(GTK_WINDOW(w), title.c_str()); });
  }
  std::expected<void, std::string> set_overlay(std::string_view label, std::optional<OverlayImage> image) override {
    // Checked before anything is posted, so a malformed image is reported to the caller and does
    // not reach lay_overlay.
    if (image && !image->well_formed()) return std::unexpected(std::string(kMalformedOverlayText));
    if (!on_loop(label, [this, image = std::move(image)](GtkWidget* w) {
          auto it = windows_.find(label_of(w));
          if (it != windows_.end()) lay_overlay(it->second, image);
        }))
      return std::unexpected(no_window_text(label));
    return {};
  }
  bool toggle_maximize_window(std::string_view label) override {
    return on_loop(label, [](GtkWidget* w) {
      if (gtk_window_is_maximized(GTK_WINDOW(w)))
        gtk_window_unmaximize(GTK_WINDOW(w));
      else
        gtk_window_maximize(GTK_WINDOW(w));
    });
  }
  // The move starts once the pointer travels with the button held, as a
  // title bar's does: starting it on the press would take the pointer, and
  // the page would never see the double click that maximises.
  bool start_dragging_window(std::string_view label) override {
    // The request is dropped unless a press is on record and its button is still held; the caller
    // gets true all the same, since the window exists. The flag set here is read by on_motion,
    // which starts the move, and cleared by the release.
    std::string l(label);
    return on_loop(label, [this, l](GtkWidget*) {
      auto it = windows_.find(l);
      if (it == windows_.end() || !it->second.last_press_time || !it->second.button_held) return;
      it->second.drag_armed = true;
    });
  }
  bool request_close(std::string_view label) override {
    // Sends the delete event as the title bar's button does, so on_delete and the close handler
    // decide whether the window really goes.
    return on_loop(label, [](GtkWidget* w) { gtk_window_close(GTK_WINDOW(w)); });
  }

  std::optional<WindowInfo> window_info(std::string_view label) const override {
    auto query = [this, l = std::string(label)]() -> std::optional<WindowInfo> {
      auto it = windows_.find(l);
      if (it == windows_.end() || !it->second.window) return std::nullopt;
      auto* w = GTK_WINDOW(it->second.window);
      WindowInfo info;
      info.visible = gtk_widget_get_visible(it->second.window);
      info.focused = gtk_window_is_active(w);
      // Taken from the flag that the window-state-event handler keeps up to date.
      info.minimized = it->second.iconified;
      info.maximized = gtk_window_is_maximized(w);
      info.title = gtk_window_get_title(w) ? gtk_window_get_title(w) : "";
      gtk_window_get_size(w, &info.width, &info.height);
      gtk_window_get_position(w, &info.x, &info.y);
      info.decorated = gtk_window_get_decorated(w);
      return info;
    };
    // The loop's own thread must not wait below: it would block the very loop that has to run the
    // query.
    if (on_event_loop()) return query();
    // Shared, because std::function needs a copyable lambda and a promise can only be moved. The
    // calling thread blocks until the loop has run the query, so the loop must be running and the
    // caller must hold no lock that the loop's tasks need.
    auto promise = std::make_shared<std::promise<std::optional<WindowInfo>>>();
    auto future = promise->get_future();
    const_cast<GtkShell*>(this)->post([promise, query] { promise->set_value(query()); });
    return future.get();
  }

  // --- tray ------------------------------------------------------------------

  std::expected<void, std::string> create_tray(TrayOptions options) override {
    // A second call replaces the tray. The old indicator is let go first, so a failure below
    // leaves no tray at all.
    if (indicator_) {
      g_object_unref(indicator_);
      indicator_ = nullptr;
    }
    // AppIndicator hands hosts an icon name: the tray's picture is the
    // application's icon, which start() put into the user's icon theme at
    // every size. The item also names that theme's folder, so a host that
    // searches other data folders than ours (another HOME) still finds it.
    const std::string icon_name = options.icon_png ? icon_name_ : std::string();
    auto* indicator =
        app_indicator_new(options.id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator) return std::unexpected(std::string("could not create the tray icon"));
    if (!icon_name.empty()) {
      const std::string theme_dir = user_icon_dir().string();
      // The indicator's XEmbed fallback looks for that folder in GTK's icon
      // search path and reads past its end when it is missing, which it is
      // when XDG_DATA_HOME changed after GLib first read it.
      GtkIconTheme* theme = gtk_icon_theme_get_default();
      gchar** search = nullptr;
      gint count = 0;
      gtk_icon_theme_get_search_path(theme, &search, &count);
      bool searched = false;
      for (gint i = 0; i < count; ++i) searched = searched || theme_dir == search[i];
      g_strfreev(search);
      // Added once: a tray created later finds the folder already on the path.
      if (!searched) gtk_icon_theme_append_search_path(theme, theme_dir.c_str());
      app_indicator_set_icon_theme_path(indicator, theme_dir.c_str());
    }
    app_indicator_set_title(indicator, options.tooltip.c_str());
    auto* menu = gtk_menu_new();
    GtkWidget* first = nullptr;
    for (const auto& item : options.menu) {
      auto* mi = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(mi, item.enabled);
      // The menu item gets its own copy of the id, freed along with it, because `options` is moved
      // away at the end while the items live on.
      g_object_set_data_full(G_OBJECT(mi), "orvane-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(mi, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer self) {
                         auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "orvane-id"));
                         static_cast<GtkShell*>(self)->run_tray_menu(id);
                       }),
                       this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
      if (!first) first = mi;
    }
    // GTK 3 widgets start hidden, so the items have to be shown before the menu is handed over.
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    // No left click reaches an AppIndicator; its secondary activation (the
    // middle click) runs the first item, the window's "show".
    if (first && !options.show_menu_on_left_click) app_indicator_set_secondary_activate_target(indicator, first);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    indicator_ = indicator;
    // Comes last because it takes `options`, which the steps above still read.
    remember_tray(std::move(options));
    return {};
  }

  // --- dialogs, notices, opener ----------------------------------------------

  void open_dialog(FileDialogOptions options,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override {
    // Returns at once. `done` is called later on the event loop: with the chosen paths after
    // "Open", with no value when the dialog is cancelled or closed.
    post([this, options = std::move(options), done = std::move(done)]() mutable {
      auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
      auto* dialog = gtk_file_chooser_dialog_new(options.title.c_str(), main_gtk_window(), action, "_Cancel",
                                                 GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
      auto* chooser = GTK_FILE_CHOOSER(dialog);
      gtk_file_chooser_set_select_multiple(chooser, options.multiple);
      if (options.default_path) gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
      for (const auto& f : options.filters) {
        auto* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        // An extension comes without its dot: "png" becomes the pattern "*.png".
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, fmt::format("*.{}", ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
      }
      // A signal carries only a pointer, so the callback moves to the heap. The response handler
      // calls it, deletes it and destroys the dialog, in that order.
      auto* cb = new std::function<void(std::optional<std::vector<std::string>>)>(std::move(done));
      g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         auto* fn = static_cast<std::function<void(std::optional<std::vector<std::string>>)>*>(data);
                         std::optional<std::vector<std::string>> out;
                         if (response == GTK_RESPONSE_ACCEPT) {
                           // Set before the files are read, so accepting yields a list even when
                           // it stays empty, which differs from the missing value of a cancel. The
                           // list and each name in it belong to the caller and are freed one by
                           // one.
                           out.emplace();
                           GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                           for (auto* l = files; l; l = l->next) {
                             out->push_back(static_cast<char*>(l->data));
                             g_free(l->data);
                           }
                           g_slist_free(files);
                         }
                         (*fn)(std::move(out));
                         delete fn;
                         gtk_widget_destroy(GTK_WIDGET(d));
                       }),
                       cb);
      gtk_widget_show_all(dialog);
    });
  }

  void message_dialog(MessageDialogOptions options, std::function<void(std::string)> done) override {
    post([this, options = std::move(options), done = std::move(done)]() mutable {
      auto type = options.kind == MessageKind::warning ? GTK_MESSAGE_WARNING
                  : options.kind == MessageKind::error ? GTK_MESSAGE_ERROR
                                                       : GTK_MESSAGE_INFO;
      // The message is an argument of "%s" and not the format itself, so a percent sign in it is
      // shown as it is.
      auto* dialog = gtk_message_dialog_new(main_gtk_window(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                            options.message.c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
      if (options.cancel_label)
        gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.c_str(), GTK_RESPONSE_OK);
      struct Data {
        std::function<void(std::string)> done;
        std::string ok, cancel;
      };
      // The answer is the text of the button pressed. A response other than OK, such as closing
      // the dialog, gives the cancel label, or "Cancel" when the dialog has no such button. The
      // struct lives on the heap until the response handler deletes it.
      auto* data = new Data{std::move(done), options.ok_label, options.cancel_label.value_or(options.ok_label)};
      if (!options.cancel_label) data->cancel = "Cancel";
      g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                         auto* data = static_cast<Data*>(p);
                         data->done(response == GTK_RESPONSE_OK ? data->ok : data->cancel);
                         delete data;
                         gtk_widget_destroy(GTK_WIDGET(d));
                       }),
                       data);
      gtk_widget_show_all(dialog);
    });
  }

  void show_notification(std::string title, std::optional<std::string> body, NotifyDone done) override {
    post([this, title = std::move(title), body = std::move(body), done = std::move(done)] {
      // Each way out of the task goes through `answer` once, and the caller may leave the callback
      // empty.
      auto answer = [&](std::expected<void, std::string> r) {
        if (done) done(std::move(r));
      };
      // libnotify is initialised at the first notice, under the product's name. When that fails,
      // this notice reports an error and the next one tries again.
      if (!notify_is_initted() && !notify_init(context().identity.product_name.c_str()))
        return answer(std::unexpected(std::string("desktop notifications are not available")));
      // Titles and bodies carry text from outside (chat messages, program
      // names): servers that read markup would render it, follow its links
      // and load its images, so they get it escaped, as plain text.
      const std::string plain_title = escape_markup(title);
      const std::optional<std::string> plain_body = body ? std::optional(escape_markup(*body)) : std::nullopt;
      auto* n = notify_notification_new(plain_title.c_str(), plain_body ? plain_body->c_str() : nullptr,
                                        notification_icon_.empty() ? nullptr : notification_icon_.c_str());
      // Servers that know desktop entries take the launcher's name and icon from it.
      if (!icon_name_.empty()) notify_notification_set_hint_string(n, "desktop-entry", icon_name_.c_str());
      GError* error = nullptr;
      const bool shown = notify_notification_show(n, &error);
      // Releasing our object does not take the notice away: the server shows its own copy.
      g_object_unref(n);
      if (shown) return answer({});
      std::string why = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      answer(std::unexpected(fmt::format("no notification service answered: {}", why)));
    });
  }

  bool has_tray_host() const override {
    // A StatusNotifier watcher that has a host registered.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      // The call blocks for at most a second, and its flag keeps the question from starting a
      // watcher that is not running. An error leaves the reply null, and the XEmbed check below
      // decides.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
          g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
          G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
      g_object_unref(bus);
      if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // The type is checked first, as reading a boolean from another kind of variant is an error
        // in GLib.
        const bool host = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
        if (host) return true;
      }
    }
    // An XEmbed system tray: a manager owns the screen's tray selection.
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
      Display* x = GDK_DISPLAY_XDISPLAY(display);
      // Each X screen has a tray selection of its own: screen 0 gives _NET_SYSTEM_TRAY_S0.
      const std::string selection = fmt::format("_NET_SYSTEM_TRAY_S{}", DefaultScreen(x));
      if (XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None) return true;
    }
    return false;
  }

  std::expected<void, std::string> open_external(std::string target, std::optional<std::string> with) override {
    // The target is one argument of its own with no command shell in between, so spaces and quotes
    // in it need no escaping.
    std::vector<std::string> argv = {with.value_or("xdg-open"), std::move(target)};
    return spawn(argv);
  }

  std::expected<void, std::string> reveal_in_folder(std::string path) override {
    // Opens the folder that holds the path: /home/u/a.txt opens /home/u, and a bare a.txt has no
    // parent and opens the current folder.
    auto parent = std::filesystem::path(path).parent_path();
    return spawn({"xdg-open", parent.empty() ? std::string(".") : parent.string()});
  }

  // --- loop ------------------------------------------------------------------

  int run() override {
    // The code may have been set already while serve_until ran the loop. gtk_main would then wait
    // for good, because exit() acts only once.
    if (!exit_code_) gtk_main();
    return exit_code_.value_or(0);
  }

  void exit(int code) override {
    // Posted, so that any thread may call it and gtk_main_quit runs on the loop. The first code
    // stands, and later calls change nothing.
    post([this, code] {
      if (exit_code_) return;
      exit_code_ = code;
      gtk_main_quit();
    });
  }

  // Each turn sleeps until the loop has something to do, and `done` is asked again only after
  // that. Whatever makes it true on another thread must therefore wake the loop, for instance with
  // a post.
  void serve_until(const std::function<bool()>& done) override {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
  }

  void post(std::function<void()> fn) override {
    // The task lives on the heap until the source is removed, when the destroy function deletes
    // it, whether it has run or not.
    auto* task = new std::function<void()>(std::move(fn));
    // Must come before g_idle_add_full: the loop's thread may pick the task up, taken_over
    // included, before that call has returned here.
    handed_over(task);
    // G_PRIORITY_DEFAULT ranks above GTK's redraws and the usual idle work, so a busy page does
    // not hold posted tasks back. A task runs on a later turn of the loop, even when it is posted
    // from the loop itself.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
          taken_over(p);
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        task, +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }

  bool on_event_loop() const override { return std::this_thread::get_id() == loop_thread_; }

  void evaluate(std::string_view label, std::string expression,
                std::function<void(std::expected<std::string, std::string>)> done) {
    // Reads windows_ directly, so this has to be called on the event-loop thread.
    auto it = windows_.find(std::string(label));
    if (it == windows_.end() || !it->second.view) return done(std::unexpected(no_window_text(label)));
    // The expression may be a promise, which is awaited, and its value comes back as JSON text: 1
    // + 1 gives "2", and a string comes back with its quotes.
    auto body = fmt::format("return JSON.stringify(await ({}));", expression);
    auto* fn = new std::function<void(std::expected<std::string, std::string>)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        it->second.view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer p) {
          // Takes the callback back into ownership, so that it is freed on the failing way out as
          // well.
          std::unique_ptr<std::function<void(std::expected<std::string, std::string>)>> fn(
              static_cast<std::function<void(std::expected<std::string, std::string>)>*>(p));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (!value) {
            std::string why = error ? error->message : "the script failed";
            if (error) g_error_free(error);
            return (*fn)(std::unexpected(why));
          }
          // JSON.stringify gives no string for undefined or a function; the caller then gets
          // "null", which is still valid JSON.
          char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
          std::string out = text ? text : "null";
          g_free(text);
          g_object_unref(value);
          (*fn)(std::move(out));
        },
        fn);
  }

 protected:
  void deliver_to_page(std::string_view label, std::uint64_t handler, std::string delivery_json) override {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end() || !it->second.view) return;
    auto* view = it->second.view;
    // Never hand an event to a page that is not ours.
    if (!is_our_page(webkit_web_view_get_uri(view))) return;
    // The first half of the expression lets the event vanish quietly in a document where the
    // bridge does not exist yet. delivery_json goes into the script as it is, so it must be a
    // complete JSON value.
    auto script = fmt::format("window.__ORVANE__ && window.__ORVANE__.__deliver({}, {});", handler, delivery_json);
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

 private:
  // Only its address counts: it marks the one handler in restore_placement that later disconnects
  // itself by it.
  static inline char maximize_on_map_tag = 0;

  // The state of one open window, from open_window to on_delete. `window` and `view` are plain
  // pointers to widgets that GTK keeps, while `ucm` and `icon` hold references that on_delete or
  // the destructor must drop.
  struct Window {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* ucm = nullptr;
    bool iconified = false;
    GdkPixbuf* icon = nullptr;  // the plain icon, without an overlay
    // The last press in screen coordinates, with its button; on_motion needs it to begin the move
    // where the user took hold.
    guint last_press_button = 0;
    double last_press_x = 0, last_press_y = 0;
    // Zero until the first press, which start_dragging_window takes as "nothing to drag".
    guint32 last_press_time = 0;
    bool button_held = false;
    bool drag_armed = false;  // the page asked for a move of this press
    // Where the user left the window, kept across runs.
    // A change is kept once the window has been still for a moment: a
    // window manager moves a window before it reports it maximised.
    std::optional<std::filesystem::path> placement_file;
    WindowPlacement placement;  // as last kept
    WindowPlacement latest;     // as last reported
    // The id of the waiting GLib source, zero when no save is due.
    guint save_timer = 0;
  };

  // The saved placement, when its window would still show on one of the
  // screens now attached; a size below the minimum grows to it.
  // Only the very first start opens centred at the configured size: from the
  // second start on the window comes back where and as large as the user left
  // it, as users expect of a desktop window they have moved or resized.
  // Without a readable placement it opens centred at the configured size; a
  // placement off every screen keeps its size and opens centred.
  void restore_placement(Window& w, const WindowConfig& cfg) {
    w.placement_file = window_placement_file(context().identity.identifier, cfg.label);
    if (!w.placement_file) return;
    auto saved = read_window_placement(*w.placement_file);
    if (!saved) return;
    GdkDisplay* display = gdk_display_get_default();
    // Some screen must show at least 100 pixels of the window's width and the top 40 of its
    // height. On a 1920 by 1080 screen at the origin that means x up to 1820, x plus width of at
    // least 100, and y from 0 to 1040. Without a display the loop does not run, and the window
    // opens centred.
    bool on_screen = false;
    for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
      GdkRectangle area;
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
      // Enough of the top edge to take hold of.
      on_screen = on_screen || (saved->x + 100 <= area.x + area.width && saved->x + saved->width - 100 >= area.x &&
                                saved->y >= area.y && saved->y + 40 <= area.y + area.height);
    }
    // Both are filled, so that a save made before the window reports any change writes the old
    // place again.
    w.placement = w.latest = *saved;
    auto* window = GTK_WINDOW(w.window);
    gtk_window_set_default_size(window, std::max(saved->width, cfg.min_width), std::max(saved->height, cfg.min_height));
    if (on_screen) {
      // Takes back the centring that new_window may have asked for, so that the move below decides
      // the place.
      gtk_window_set_position(window, GTK_WIN_POS_NONE);
      gtk_window_move(window, saved->x, saved->y);
    }
    // Maximised once on screen: the window manager then knows the place to
    // put it back to.
    if (saved->maximized)
      g_signal_connect(w.window, "map-event", G_CALLBACK(+[](GtkWidget* win, GdkEvent*, gpointer self) -> gboolean {
                         // Disconnects itself by its data, so only the first showing maximises. A
                         // window that is hidden and shown again later keeps the state it has
                         // then.
                         g_signal_handlers_disconnect_matched(win, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, self);
                         gtk_window_maximize(GTK_WINDOW(win));
                         return FALSE;
                       }),
                       &maximize_on_map_tag);
  }

  void save_placement_soon(Window& w) {
    if (!w.placement_file) return;
    // Each change starts the half second anew, so a drag that reports hundreds of positions ends
    // in a single write.
    if (w.save_timer) g_source_remove(w.save_timer);
    // The timer carries the label and not the window's record: the window may have closed by then,
    // and the lookup simply finds nothing.
    struct Due {
      GtkShell* shell;
      std::string label;
    };
    w.save_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT_IDLE, 500,
        +[](gpointer p) -> gboolean {
          auto* due = static_cast<Due*>(p);
          auto it = due->shell->windows_.find(due->label);
          if (it != due->shell->windows_.end()) {
            // Cleared first, because the source ends with this call and its id must not be removed
            // a second time.
            it->second.save_timer = 0;
            due->shell->save_placement(it->second);
          }
          return G_SOURCE_REMOVE;
        },
        new Due{this, w.label}, +[](gpointer p) { delete static_cast<Due*>(p); });
  }

  void save_placement(Window& w) {
    // While maximised, only the flag changes and the earlier place and size are kept: a window of
    // 800 by 600 that was maximised is written as 800 by 600 with the flag set, so undoing it
    // after the next start has a size to return to. A width of zero means nothing was ever
    // reported, and then nothing is written.
    const bool maximized = w.window && gtk_window_is_maximized(GTK_WINDOW(w.window));
    if (!maximized && w.latest.width > 0) w.placement = w.latest;
    w.placement.maximized = maximized;
    if (w.placement_file && w.placement.width > 0) write_window_placement(*w.placement_file, w.placement);
  }

  // Gives null once the main window has closed; GTK then opens a dialog without a parent.
  GtkWindow* main_gtk_window() {
    auto it = windows_.find("main");
    return it == windows_.end() ? nullptr : GTK_WINDOW(it->second.window);
  }

  // Runs a window request on the event loop; false when no such window.
  bool on_loop(std::string_view label, std::function<void(GtkWidget*)> fn) {
    // On the loop's thread `fn` has run by the time this returns. Elsewhere windows_ must not be
    // touched, so labels_ gives the answer under its lock, and true only means that the window
    // existed when asked. The posted task looks the window up again, as it may close in between.
    std::string l(label);
    if (on_event_loop()) {
      auto it = windows_.find(l);
      if (it == windows_.end() || !it->second.window) return false;
      fn(it->second.window);
      return true;
    }
    {
      std::lock_guard lock(labels_mutex_);
      if (!labels_.contains(l)) return false;
    }
    post([this, l, fn = std::move(fn)] {
      auto it = windows_.find(l);
      if (it != windows_.end() && it->second.window) fn(it->second.window);
    });
    return true;
  }

  std::expected<void, std::string> spawn(const std::vector<std::string>& args) {
    // The pointers lead into `args`, which outlives the call, and a null ends the list as GLib
    // expects. The const_cast is there only because the parameter is not const.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    // Finds a bare name such as xdg-open through PATH. Success means that the program was started;
    // how it ends is not waited for or reported.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
      std::string msg = error ? error->message : "could not start the program";
      if (error) g_error_free(error);
      return std::unexpected(msg);
    }
    return {};
  }

  std::expected<void, std::string> open_window(const WindowConfig& cfg) {
    // The record is made first, because the steps below fill it in and store pointers into it. A
    // second window with the same label is refused and leaves the first as it is.
    auto [it, inserted] = windows_.try_emplace(cfg.label);
    if (!inserted) return std::unexpected(fmt::format("a window labelled {} exists already", cfg.label));
    Window& w = it->second;
    w.label = cfg.label;
    // The order is fixed: the view is built with the content manager made here, and new_window
    // puts the finished view into the window.
    add_bridge(w, cfg);
    auto* view = new_view(w, cfg);
    auto* window = new_window(w, cfg);
    connect_window_signals(window);
    {
      // From here on requests from other threads find the window. The set is written only here and
      // in on_delete, in step with windows_.
      std::lock_guard lock(labels_mutex_);
      labels_.insert(cfg.label);
    }
    auto url = fmt::format("{}/{}", kAssetOrigin, cfg.url);
    webkit_web_view_load_uri(view, url.c_str());
    // Asked for before the window is shown, so that it comes up maximised. The configuration
    // counts here even when the saved placement was not maximised.
    if (cfg.maximized) gtk_window_maximize(GTK_WINDOW(window));
    if (cfg.visible) {
      gtk_widget_show_all(window);
      if (cfg.focus) gtk_window_present(GTK_WINDOW(window));
    } else {
      // Gives the hidden window its native window without putting it on screen. Its page is
      // loading already, so a later show_window finds it prepared.
      gtk_widget_realize(window);
    }
    return {};
  }

  // The command bridge: the page's end in the page's world, the relay that
  // carries its messages to the shell in our own, both for our origin only.
  void add_bridge(Window& w, const WindowConfig& cfg) {
    w.ucm = webkit_user_content_manager_new();
    // Connected before the handler is registered, so that no message arrives with nobody
    // listening. The part behind the double colon limits the signal to messages for kHandler.
    g_signal_connect(w.ucm, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                     G_CALLBACK(&GtkShell::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(w.ucm, kHandler, kWorld);

    // Both scripts are injected only into addresses that match this pattern; the null below ends
    // the list.
    const std::string allow = fmt::format("{}/*", kAssetOrigin);
    const char* allow_list[] = {allow.c_str(), nullptr};
    // json_quote yields a whole string literal with its quotes, so the placeholders stand bare in
    // the scripts, as in `origin !== __ORIGIN__`.
    auto page_js = replace_all(kPageBridge, "__LABEL__", json_quote(cfg.label));
    auto relay_js = replace_all(kRelay, "__ORIGIN__", json_quote(kAssetOrigin));
    // Injected at document start, so the bridge is in place before the page's first script runs.
    // This one goes into the page's own world, and the relay below into kWorld.
    auto* page_script = webkit_user_script_new(page_js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    auto* relay_script =
        webkit_user_script_new_for_world(relay_js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, allow_list, nullptr);
    webkit_user_content_manager_add_script(w.ucm, page_script);
    webkit_user_content_manager_add_script(w.ucm, relay_script);
    // The content manager keeps its own references to the scripts, so ours are dropped.
    webkit_user_script_unref(page_script);
    webkit_user_script_unref(relay_script);
  }

  WebKitWebView* new_view(Window& w, const WindowConfig& cfg) {
    // Both properties can be set only while the object is being built, which is why the view is
    // not made with a plain constructor.
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", w.ucm, nullptr));
    w.view = view;
    auto* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, !cfg.javascript_disabled);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (software_drawing_)
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The variable only has to exist: an empty value turns the console output on as well.
    if (std::getenv("ORVANE_WEBVIEW_CONSOLE"))
      webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    // Stores a pointer into the window's record, not a copy. It holds because the entries of a
    // std::map do not move, so the label must not be changed while the window is open.
    g_object_set_data(G_OBJECT(view), "orvane-label", const_cast<char*>(w.label.c_str()));
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                       return nullptr;  // no second window from the page
                     }),
                     nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(&GtkShell::on_permission_request), this);
    g_signal_connect(view, "show-notification", G_CALLBACK(&GtkShell::on_show_notification), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(&GtkShell::on_button_press), this);
    g_signal_connect(view, "button-release-event",
                     G_CALLBACK(+[](GtkWidget* v, GdkEventButton*, gpointer self) -> gboolean {
                       auto* shell = static_cast<GtkShell*>(self);
                       auto it = shell->windows_.find(label_of(v));
                       // The release ends an armed drag, so that moving the pointer afterwards
                       // does not pull the window along. FALSE is returned so that the page gets
                       // the release too.
                       if (it != shell->windows_.end()) it->second.button_held = it->second.drag_armed = false;
                       return FALSE;
                     }),
                     this);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(&GtkShell::on_motion), this);
    g_signal_connect(view, "draw", G_CALLBACK(&GtkShell::on_view_draw), nullptr);
    return view;
  }

  GtkWidget* new_window(Window& w, const WindowConfig& cfg) {
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w.window = window;
    g_object_set_data(G_OBJECT(window), "orvane-label", const_cast<char*>(w.label.c_str()));
    gtk_window_set_title(GTK_WINDOW(window), cfg.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), cfg.width, cfg.height);
    if (cfg.min_width > 0 || cfg.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = cfg.min_width;
      hints.min_height = cfg.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(GTK_WINDOW(window), cfg.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), cfg.decorations);
    gtk_window_set_deletable(GTK_WINDOW(window), cfg.closable);
    gtk_window_set_keep_above(GTK_WINDOW(window), cfg.always_on_top);
    gtk_window_set_keep_below(GTK_WINDOW(window), cfg.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), cfg.skip_taskbar);
    gtk_window_set_accept_focus(GTK_WINDOW(window), cfg.focusable);
    if (cfg.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    set_icon(w);
    // Runs after the configured size and centring have been set, since a saved placement has to
    // override them.
    restore_placement(w, cfg);
    // The window takes over the newly made view, which from now on lives and dies with it.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w.view));
    return window;
  }

  // Apart from a close that on_delete stops, the handlers connected here return FALSE, so that
  // GTK's own handling of the events goes on.
  void connect_window_signals(GtkWidget* window) {
    // A maximised window keeps the size and position it had before.
    g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget* win, GdkEvent*, gpointer self) -> gboolean {
                       auto* shell = static_cast<GtkShell*>(self);
                       auto it = shell->windows_.find(label_of(win));
                       if (it == shell->windows_.end() || gtk_window_is_maximized(GTK_WINDOW(win))) return FALSE;
                       auto& p = it->second.latest;
                       // The counterpart of the gtk_window_move in restore_placement: a position
                       // read this way can be passed back to it at the next start.
                       gtk_window_get_position(GTK_WINDOW(win), &p.x, &p.y);
                       gtk_window_get_size(GTK_WINDOW(win), &p.width, &p.height);
                       shell->save_placement_soon(it->second);
                       return FALSE;
                     }),
                     this);

    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkShell::on_delete), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget* win, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<GtkShell*>(self)->window_focus_changed(label_of(win), true);
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget* win, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<GtkShell*>(self)->window_focus_changed(label_of(win), false);
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget* win, GdkEventWindowState* e, gpointer self) -> gboolean {
                       auto* shell = static_cast<GtkShell*>(self);
                       auto it = shell->windows_.find(label_of(win));
                       if (it == shell->windows_.end()) return FALSE;
                       it->second.iconified = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
                       // The configure handler above skips maximised windows, so this is what gets
                       // the flag saved when the window is maximised.
                       if (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) shell->save_placement_soon(it->second);
                       return FALSE;
                     }),
                     this);
  }

  void set_icon(Window& w) {
    const auto& icon = context().default_window_icon;
    // Stands for the case of no icon at all, and is replaced when an icon is there but cannot be
    // decoded. Either way the window only goes without its icon.
    std::string error = "the build carries no application icon";
    if (icon) {
      auto* loader = gdk_pixbuf_loader_new();
      GError* e = nullptr;
      // Writing alone is not enough: closing the loader finishes the decoding and reports an image
      // that was cut short.
      if (gdk_pixbuf_loader_write(loader, icon->data(), icon->size(), &e) && gdk_pixbuf_loader_close(loader, &e)) {
        // The picture belongs to the loader, so a reference of our own keeps it after the loader
        // is gone. lay_overlay needs it later to bring the plain icon back.
        w.icon = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
        gtk_window_set_icon(GTK_WINDOW(w.window), w.icon);
        g_object_unref(loader);
        return;
      }
      error = e ? e->message : "unreadable image";
      if (e) g_error_free(e);
      g_object_unref(loader);
    }
    spdlog::warn("failed to load the default window icon from the application icon resource: {}", error);
  }

  // There is no taskbar overlay here: the picture goes over the bottom-right
  // corner of the window's icon, at half the icon's side (at least its own
  // size), and the plain icon comes back without one.
  static void lay_overlay(const Window& w, const std::optional<OverlayImage>& image) {
    auto* window = GTK_WINDOW(w.window);
    if (!image) {
      gtk_window_set_icon(window, w.icon);
      return;
    }
    // Copies the pixels, so the picture does not depend on `image` staying around. A row is width
    // * 4 bytes long, one byte each for red, green, blue and alpha.
    GBytes* bytes = g_bytes_new(image->rgba.data(), image->rgba.size());
    GdkPixbuf* overlay =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image->width, image->height, image->width * 4);
    g_bytes_unref(bytes);
    // Without an icon to lie on, the overlay serves as the window's icon by itself.
    if (!w.icon) {
      gtk_window_set_icon(window, overlay);
      g_object_unref(overlay);
      return;
    }
    // Makes a new picture, so the overlay is drawn on a copy and w.icon stays plain for the next
    // call.
    GdkPixbuf* icon = gdk_pixbuf_add_alpha(w.icon, FALSE, 0, 0, 0);
    const int iw = gdk_pixbuf_get_width(icon), ih = gdk_pixbuf_get_height(icon);
    // At least half the icon and at most all of it. A 16 pixel overlay on a 128 pixel icon grows
    // to 64 and lands at 64, 64 with a scale of 4, while a 48 pixel one on a 32 pixel icon shrinks
    // to 32.
    const int ow = std::min(iw, std::max(image->width, iw / 2));
    const int oh = std::min(ih, std::max(image->height, ih / 2));
    // Unscaled pixels are taken over exactly; smoothing is used only when the size changes.
    const bool same_size = ow == image->width && oh == image->height;
    gdk_pixbuf_composite(overlay, icon, iw - ow, ih - oh, ow, oh, iw - ow, ih - oh,
                         static_cast<double>(ow) / image->width, static_cast<double>(oh) / image->height,
                         same_size ? GDK_INTERP_NEAREST : GDK_INTERP_BILINEAR, 255);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
    g_object_unref(overlay);
  }

  // Works for windows and views alike, as both carry the label under the same key; an object
  // without one gives an empty text.
  static std::string label_of(gpointer object) {
    auto* l = static_cast<const char*>(g_object_get_data(G_OBJECT(object), "orvane-label"));
    return l ? l : "";
  }

  // --- callbacks -------------------------------------------------------------

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // WebKit brings each request of the scheme here, whatever host it names, so anything but our
    // own origin is turned away first.
    if (!is_our_page(uri)) {
      GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not an application resource");
      webkit_uri_scheme_request_finish_error(request, e);
      g_error_free(e);
      return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = serve_asset(self->context(), path ? path : "");
    if (!served) {
      GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, e);
      g_error_free(e);
      return;
    }
    // Copies the body, because `served` ends with this function while WebKit may still be reading
    // the stream.
    auto* bytes = g_bytes_new(served->body.data(), served->body.size());
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(served->body.size()));
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
    if (served->csp) soup_message_headers_append(headers, "Content-Security-Policy", served->csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The response and the stream keep what they need by their own references, so ours are
    // dropped.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_script_message(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    // The signal names only the content manager. Each window has one of its own, so the window
    // follows from it and not from anything the message says.
    Window* w = nullptr;
    for (auto& [label, win] : self->windows_)
      if (win.ucm == ucm) w = &win;
    auto* ctx = jsc_value_get_context(value);
    auto answer = [reply, ctx](const std::string& text) {
      JSCValue* v = jsc_value_new_string(ctx, text.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
    };
    // Only the main frame of our own page reaches the relay; check the
    // page's address as well, so a navigated-away view is refused.
    if (!w || !is_our_page(webkit_web_view_get_uri(w->view)) || !jsc_value_is_string(value)) {
      // The same form of reply as the relay makes for a failed call, an object with `err`.
      answer(R"({"err":"bridge message refused: not from the application's page"})");
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    // The answer may come long after this function has returned, so the reply and its context get
    // references of their own. The callback drops them again, which is why it must run exactly
    // once.
    webkit_script_message_reply_ref(reply);
    g_object_ref(ctx);
    self->handle_page_message(w->label, message, [reply, ctx](std::string out) {
      JSCValue* v = jsc_value_new_string(ctx, out.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // Nothing is loaded from outside the asset scheme; frames may hold
      // local documents (about:, data:, blob:), which never get the bridge.
      std::string_view u = uri ? uri : "";
      bool local = u.starts_with("about:") || u.starts_with("data:") || u.starts_with("blob:");
      if (!is_our_page(uri) && !local) {
        // Ignoring the decision cancels the navigation, and TRUE tells WebKit that the matter is
        // settled.
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // Links that ask for a new window and window.open end here; the view's "create" handler
      // gives no window either.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Leaves the decision to WebKit, which by default goes on: this covers our own pages, local
    // documents and the check of a response.
    return FALSE;
  }

  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    // Notifications are the one permission given, and only to our own page; camera, microphone,
    // location and the like are refused.
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && is_our_page(webkit_web_view_get_uri(view)))
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    return TRUE;
  }

  static gboolean on_show_notification(WebKitWebView*, WebKitNotification* n, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    const char* title = webkit_notification_get_title(n);
    const char* body = webkit_notification_get_body(n);
    std::string t = title ? title : "";
    // An empty body counts as none, so the notice is shown with its title alone.
    std::optional<std::string> b = body && *body ? std::optional<std::string>(body) : std::nullopt;
    // The hook comes before notify, which takes the texts away.
    if (self->hooks_.notification_shown) self->hooks_.notification_shown(t, b);
    self->notify(std::move(t), std::move(b));
    // TRUE keeps WebKit from showing a notice of its own as well.
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    if (event == WEBKIT_LOAD_STARTED) {
      // A new document has none of the old one's callbacks.
      self->forget_window_listeners(label_of(view));
      // The window's own document never leaves the asset scheme.
      if (!is_our_page(webkit_web_view_get_uri(view))) webkit_web_view_stop_loading(view);
    } else if (event == WEBKIT_LOAD_FINISHED && label_of(view) == "main" && self->hooks_.page_loaded) {
      // Runs after each finished load of the main window, so a reload reports again.
      self->hooks_.page_loaded();
    }
  }

  static gboolean on_button_press(WebKitWebView* view, GdkEventButton* e, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    auto it = self->windows_.find(label_of(view));
    if (it != self->windows_.end()) {
      it->second.last_press_button = e->button;
      it->second.last_press_x = e->x_root;
      it->second.last_press_y = e->y_root;
      it->second.last_press_time = e->time;
      // GDK sends a double click as an extra event of another type after the ordinary press. It
      // sets this to false, so a double click cannot arm a move.
      it->second.button_held = e->type == GDK_BUTTON_PRESS;
      it->second.drag_armed = false;
    }
    return FALSE;
  }

  // Without a compositing manager, a window that lay over ours (a desktop
  // notice, a tray menu) leaves its picture behind when it goes: the web view
  // paints its last frame only where it draws a whole one. An expose of a
  // part of it asks for a whole redraw, once.
  static gboolean on_view_draw(GtkWidget* view, cairo_t* cr, gpointer) {
    GdkRectangle clip;
    if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return FALSE;
    const bool part = clip.x > 0 || clip.y > 0 || clip.width < gtk_widget_get_allocated_width(view) ||
                      clip.height < gtk_widget_get_allocated_height(view);
    // The mark lets one redraw wait at a time, otherwise each partial draw would queue another.
    // The redraw covers the whole view, so it does not count as a part and the cycle ends there.
    if (!part || g_object_get_data(G_OBJECT(view), "orvane-redraw")) return FALSE;
    g_object_set_data(G_OBJECT(view), "orvane-redraw", GINT_TO_POINTER(1));
    // The reference keeps the view alive until the idle callback has run, and is dropped with the
    // source.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer v) -> gboolean {
          g_object_set_data(G_OBJECT(v), "orvane-redraw", nullptr);
          gtk_widget_queue_draw(GTK_WIDGET(v));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(view), g_object_unref);
    return FALSE;
  }

  static gboolean on_motion(GtkWidget* view, GdkEventMotion* e, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    auto it = self->windows_.find(label_of(view));
    if (it == self->windows_.end() || !it->second.drag_armed) return FALSE;
    auto& p = it->second;
    // Below GTK's drag threshold the movement still belongs to a click, so a slightly shaky hand
    // does not move the window.
    if (gtk_drag_check_threshold(view, static_cast<gint>(p.last_press_x), static_cast<gint>(p.last_press_y),
                                 static_cast<gint>(e->x_root), static_cast<gint>(e->y_root))) {
      // Cleared before the move, because the window manager then holds the pointer and the release
      // may not reach the view.
      p.drag_armed = p.button_held = false;
      gtk_window_begin_move_drag(GTK_WINDOW(p.window), static_cast<gint>(p.last_press_button),
                                 static_cast<gint>(p.last_press_x), static_cast<gint>(p.last_press_y), e->time);
    }
    return FALSE;
  }

  static gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    std::string label = label_of(window);
    // True means that the close was handled otherwise, and returning TRUE makes GTK leave the
    // window open.
    if (self->run_close_handler(label)) return TRUE;
    // Really closing: the window and its page go.
    auto it = self->windows_.find(label);
    if (it != self->windows_.end()) {
      {
        // The label goes first, so that other threads stop finding the window before its record is
        // erased.
        std::lock_guard lock(self->labels_mutex_);
        self->labels_.erase(label);
      }
      self->forget_window_listeners(label);
      // Dropped here because the destructor only walks the windows still in the map.
      g_object_unref(it->second.ucm);
      if (it->second.icon) g_object_unref(it->second.icon);
      self->windows_.erase(it);
    }
    // FALSE lets GTK go on and destroy the window together with its view.
    return FALSE;
  }

  GtkShellHooks hooks_;
  std::thread::id loop_thread_;
  WebKitWebContext* web_context_ = nullptr;
  // Set in start() before the first window opens, as new_view reads it for each view.
  bool software_drawing_ = false;
  // Null until create_tray has succeeded, and again when replacing the tray fails.
  AppIndicator* indicator_ = nullptr;
  std::string icon_name_;  // the application icon in the user's theme, once installed
  // The icon's file: a notification server runs with the desktop's own
  // folders, whose icon theme may not hold this user's data folder.
  std::string notification_icon_;
  std::map<std::string, Window, std::less<>> windows_;  // event-loop thread only
  std::mutex labels_mutex_;
  std::set<std::string, std::less<>> labels_;  // for requests from other threads
  // Empty while the program runs; set once by exit() and returned by run().
  std::optional<int> exit_code_;
};

std::expected<std::unique_ptr<Shell>, std::string> create_gtk_shell(AppContext context,
                                                                    std::vector<std::string> process_args,
                                                                    GtkShellHooks hooks) {
  // Reports a missing display to the caller, where gtk_init would end the program.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open a display"));
  // The page has one dark theme; what GTK draws for it (a select's list, the
  // dialogs) follows it.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  // The calling thread becomes the event-loop thread, so run() has to be called on this one too.
  auto shell = std::make_unique<GtkShell>(std::move(context), std::move(process_args), std::move(hooks));
  // When the start fails, the shell is destroyed on return, along with the windows it had opened.
  if (auto r = shell->start(); !r) return std::unexpected(r.error());
  return shell;
}

void evaluate_in_page(Shell& shell, std::string_view label, std::string expression,
                      std::function<void(std::expected<std::string, std::string>)> done) {
  // evaluate belongs to GtkShell and not to the Shell interface, hence the cast. Another kind of
  // shell gets its error through `done`, as a failing script does. Call it on the event-loop
  // thread, because evaluate reads the windows directly.
  auto* gtk = dynamic_cast<GtkShell*>(&shell);
  if (!gtk) return done(std::unexpected(std::string("not the desktop shell")));
  gtk->evaluate(label, std::move(expression), std::move(done));
}

std::expected<void, std::string> save_screen_png(const std::string& path) {
  // The root window spans the whole X screen, so the picture holds all monitors and whatever
  // windows lie on them.
  auto* root = gdk_get_default_root_window();
  if (!root) return std::unexpected(std::string("no screen"));
  int w = gdk_window_get_width(root), h = gdk_window_get_height(root);
  auto* pixbuf = gdk_pixbuf_get_from_window(root, 0, 0, w, h);
  if (!pixbuf) return std::unexpected(std::string("could not read the screen"));
  GError* e = nullptr;
  // The null at the end closes the list of PNG options, which is empty here.
  bool ok = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &e, nullptr);
  g_object_unref(pixbuf);
  if (!ok) {
    std::string msg = e ? e->message : "could not write the picture";
    if (e) g_error_free(e);
    return std::unexpected(msg);
  }
  return {};
}

}  // namespace shell
