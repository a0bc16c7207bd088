// The real window under Xvfb: a test page talks to the shell through the
// bridge while the test plays the back end.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "shell/gtk_shell.hpp"
#include "shell/main_window.hpp"
#include "software_drawing.hpp"
#include "status_notifier_host.hpp"
#include "test-support/build_paths.hpp"
#include "test_assets.hpp"

using nlohmann::json;

namespace {

using shell::AppContext;
using shell::CommandRequest;
using shell::GtkShellHooks;
using shell::OverlayImage;
using shell::Responder;
using shell::Shell;
using shell::build_tray_and_hook_main_window;
using shell::create_gtk_shell;
using shell::kMalformedOverlayText;

// The shell installs the application icon into the user's icon theme: keep
// it in a folder of the run's own, removed when the run ends.
struct RunDataHome {
  std::string dir = "/tmp/shell-window-XXXXXX";
  RunDataHome() {
    if (::mkdtemp(dir.data()) == nullptr || ::setenv("XDG_DATA_HOME", dir.c_str(), 1) != 0) dir.clear();
  }
  ~RunDataHome() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};
const RunDataHome kRunDataHome;

constexpr const char* kPage = R"(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>test</title>
<script type="module" crossorigin src="/assets/test.js"></script></head>
<body><iframe id="foreign"></iframe></body></html>)";

// The foreign frame tries both roads into the bridge, then says it is done.
constexpr const char* kForeign = R"(
  parent.postMessage({__orvane_bridge__: "invoke", id: 99, message: JSON.stringify({cmd: "from_frame", args: {}})}, "*");
  try { window.webkit.messageHandlers.orvane.postMessage(JSON.stringify({cmd: "from_frame", args: {}})); } catch (e) {}
  try { parent.__ORVANE__.invoke("from_frame", {}); } catch (e) {}
  parent.postMessage("frame-done", "*");
)";

constexpr const char* kScript = R"JS(
const b = window.__ORVANE__;
const report = (step, data) => b.invoke("report", { step, data });
window.addEventListener("message", (e) => { if (e.data === "frame-done") report("frame-done", {}); });
(async () => {
  const echo = await b.invoke("echo", { value: 42, text: "héllo" });
  const handler = b.transformCallback((d) => report("event", d));
  const id = await b.invoke("plugin:event|listen", { event: "test-event", target: { kind: "Any" }, handler });
  let acl, missing;
  try { await b.invoke("plugin:window|maximize", {}); } catch (e) { acl = e; }
  try { await b.invoke("no_such_command", {}); } catch (e) { missing = e; }
  await report("ready", { echo, id, acl, missing, label: b.label, origin: location.origin });
  document.getElementById("foreign").src = "data:text/html," + encodeURIComponent(FOREIGN);
})();
)JS";

std::string script() {
  std::string s = kScript;
  return "const FOREIGN = " + json("<script>" + std::string(kForeign) + "</script>").dump() + ";\n" + s;
}

// Runs the shell until the page ends it. A page that never reports ends it
// with 3 after 90 s: a guard, not a timing check.
int run_guarded(Shell& app) {
  const guint guard = g_timeout_add_seconds(
      90,
      +[](gpointer p) -> gboolean {
        static_cast<Shell*>(p)->exit(3);
        return G_SOURCE_REMOVE;
      },
      &app);
  const int code = app.run();
  g_source_remove(guard);
  return code;
}

}  // namespace

TEST(Window, BridgeEventsForeignFrameAndCloseToHide) {
  shell_test::TestAssets files(
      {{"/index.html", {"text/html", kPage}}, {"/assets/test.js", {"text/javascript", script()}}});
  AppContext ctx = build_app_context(files.table());
  // The test page needs a frame of another origin; the frame's document
  // inherits the page's policy, so its inline script is allowed by hash.
  ctx.csp = "default-src 'self'; frame-src data:; script-src 'self' " + shell_test::sha256_source(kForeign);

  // A tray host can bring the window back, so closing hides it.
  shell_test::StatusNotifierHost host;
  ASSERT_TRUE(host.ok());
  auto created = create_gtk_shell(ctx, {"shell_window_tests"});
  ASSERT_TRUE(created) << created.error();
  Shell& app = **created;
  ASSERT_FALSE(kRunDataHome.dir.empty());
  ASSERT_TRUE(build_tray_and_hook_main_window(app));
  EXPECT_TRUE(app.has_tray_host());

  json ready, event;
  int from_frame = 0;
  bool frame_done = false;
  std::string failure;
  app.set_command_handler([&](CommandRequest req, Responder r) {
    if (req.name == "from_frame") {
      ++from_frame;
      r.ok("null");
      return true;
    }
    if (req.name == "echo") {
      std::thread([r, args = req.args_json] { r.ok(args); }).detach();
      return true;
    }
    if (req.name != "report") return false;
    r.ok("null");
    auto args = json::parse(req.args_json);
    auto step = args["step"].get<std::string>();
    if (step == "ready") {
      ready = args["data"];
      app.emit("test-event", R"({"n":1})");
    } else if (step == "event") {
      event = args["data"];
    } else if (step == "frame-done") {
      frame_done = true;
      // Close as the window's close button would: the window only hides.
      app.request_close("main");
      // The close request is itself queued on the loop: look after it.
      app.post([&] {
        app.post([&] {
          auto info = app.window_info("main");
          if (!info)
            failure = "the window was destroyed";
          else if (info->visible)
            failure = "the window is still visible";
          app.exit(0);
        });
      });
    }
    return true;
  });

  auto info = app.window_info("main");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 1280);
  EXPECT_EQ(info->height, 800);

  EXPECT_FALSE(info->decorated);

  const int code = run_guarded(app);
  ASSERT_EQ(code, 0) << "the page did not finish";
  EXPECT_EQ(failure, "");
  EXPECT_EQ(ready["echo"], json({{"value", 42}, {"text", "héllo"}}));
  EXPECT_EQ(ready["acl"], "Command plugin:window|maximize not allowed by ACL");
  EXPECT_EQ(ready["missing"], "Command no_such_command not found");
  EXPECT_EQ(ready["label"], "main");
  EXPECT_EQ(ready["origin"], "orvane://localhost");
  EXPECT_EQ(event, json({{"event", "test-event"}, {"id", ready["id"]}, {"payload", {{"n", 1}}}}));
  EXPECT_TRUE(frame_done);
  EXPECT_EQ(from_frame, 0) << "a message of another frame reached the dispatcher";
  EXPECT_TRUE(app.has_window("main"));
  // Centred on the screen once shown.
  GdkWindow* root = gdk_get_default_root_window();
  auto shown = app.window_info("main");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->x, (gdk_window_get_width(root) - 1280) / 2);
  EXPECT_EQ(shown->y, (gdk_window_get_height(root) - 800) / 2);
}

namespace {

// Sets a local-storage value, reloads, reads it back (and removes it: the
// web view keeps site data under the user's folder), then shows a web
// notification without asking first, as a background notice does, and
// writes the clipboard as the sign-in screen's "Copy" does.
constexpr const char* kStoragePage = R"(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>storage</title>
<script type="module" crossorigin src="/assets/storage.js"></script></head><body></body></html>)";

constexpr const char* kStorageScript = R"JS(
const b = window.__ORVANE__;
(async () => {
  if (sessionStorage.getItem("reloaded") === null) {
    sessionStorage.setItem("reloaded", "yes");
    localStorage.setItem("orvane.unitSystem", "decimal");
    location.reload();
    return;
  }
  const kept = localStorage.getItem("orvane.unitSystem");
  localStorage.removeItem("orvane.unitSystem");
  new Notification("Download complete", { body: "Tolmek is ready to play" });
  // The clipboard takes text during a press, as the sign-in link's "Copy" does.
  window.addEventListener("mousedown", async () => {
    let clipboard = "written";
    try { await navigator.clipboard.writeText("k-launcher clipboard check"); } catch (e) { clipboard = String(e); }
    await b.invoke("report", { kept, permission: Notification.permission, clipboard });
  }, { once: true });
  await b.invoke("press", {});
})();
)JS";

GtkWidget* find_web_view(GtkWidget* w) {
  if (std::string_view(G_OBJECT_TYPE_NAME(w)) == "WebKitWebView") return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = find_web_view(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// A primary-button press and release on the page, as the user's mouse gives them.
void press_on_page() {
  GList* tops = gtk_window_list_toplevels();
  GtkWidget* view = nullptr;
  for (GList* t = tops; t && !view; t = t->next) view = find_web_view(GTK_WIDGET(t->data));
  g_list_free(tops);
  if (!view) return;
  GdkWindow* window = gtk_widget_get_window(view);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(window));
    e->button.send_event = TRUE;
    e->button.time = GDK_CURRENT_TIME;
    e->button.x = e->button.x_root = 20;
    e->button.y = e->button.y_root = 20;
    e->button.button = 1;
    gdk_event_set_device(e, gdk_seat_get_pointer(seat));
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
}

}  // namespace

TEST(Window, LocalStorageSurvivesAReloadANotificationReachesTheShellAndTheClipboardTakesText) {
  shell_test::TestAssets files(
      {{"/index.html", {"text/html", kStoragePage}}, {"/assets/storage.js", {"text/javascript", kStorageScript}}});
  AppContext ctx = build_app_context(files.table());

  json report;
  std::string pasted;
  std::vector<std::pair<std::string, std::optional<std::string>>> shown;
  auto finish = [&](Shell& app) {
    if (!report.is_null() && !shown.empty()) app.exit(0);
  };
  Shell* shell = nullptr;
  GtkShellHooks hooks;
  hooks.notification_shown = [&](const std::string& title, const std::optional<std::string>& body) {
    shown.emplace_back(title, body);
    finish(*shell);
  };
  auto created = create_gtk_shell(ctx, {"shell_window_tests"}, hooks);
  ASSERT_TRUE(created) << created.error();
  Shell& app = **created;
  shell = &app;
  app.set_command_handler([&](CommandRequest req, Responder r) {
    if (req.name == "press") {
      r.ok("null");
      app.post([] { press_on_page(); });
      return true;
    }
    if (req.name != "report") return false;
    report = json::parse(req.args_json);
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    pasted = text ? text : "";
    g_free(text);
    r.ok("null");
    finish(app);
    return true;
  });
  const int code = run_guarded(app);
  ASSERT_EQ(code, 0) << "the page did not finish: " << report.dump();
  EXPECT_EQ(report, json({{"kept", "decimal"}, {"permission", "granted"}, {"clipboard", "written"}}));
  EXPECT_EQ(pasted, "k-launcher clipboard check");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "Download complete");
  EXPECT_EQ(shown[0].second, std::optional<std::string>("Tolmek is ready to play"));
}

namespace {

struct Rgba {
  int r, g, b, a;
  bool near(const Rgba& o) const {
    return std::abs(r - o.r) <= 1 && std::abs(g - o.g) <= 1 && std::abs(b - o.b) <= 1 && std::abs(a - o.a) <= 1;
  }
};

Rgba pixel_of(GdkPixbuf* p, int x, int y) {
  const guchar* px = gdk_pixbuf_get_pixels(p) + std::ptrdiff_t{y} * gdk_pixbuf_get_rowstride(p) +
                     std::ptrdiff_t{x} * gdk_pixbuf_get_n_channels(p);
  return {px[0], px[1], px[2], gdk_pixbuf_get_has_alpha(p) ? px[3] : 255};
}

// A plain icon of one colour, as PNG bytes.
std::vector<std::uint8_t> square_png(int side, Rgba colour) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
  gdk_pixbuf_fill(p,
                  (guint32(colour.r) << 24) | (guint32(colour.g) << 16) | (guint32(colour.b) << 8) | guint32(colour.a));
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(p, &buffer, &size, "png", nullptr, nullptr));
  std::vector<std::uint8_t> png(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(p);
  return png;
}

GtkWindow* toplevel_labelled(std::string_view label) {
  GList* tops = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* t = tops; t && !found; t = t->next) {
    auto* l = static_cast<const char*>(g_object_get_data(G_OBJECT(t->data), "orvane-label"));
    if (l && label == l) found = GTK_WINDOW(t->data);
  }
  g_list_free(tops);
  return found;
}

}  // namespace

// There is no taskbar overlay on this desktop: the picture goes over the
// bottom-right corner of the window's icon, and clearing brings the plain icon back.
TEST(Window, TheOverlayIsLaidOverTheIconsCornerAndTakenAwayAgain) {
  const Rgba blue{0, 0, 255, 255}, red{229, 57, 53, 255}, clear{255, 255, 255, 0};
  // Red, with a transparent corner and a half-transparent white pixel at row 0, column 7.
  OverlayImage image{16, 16, {}};
  for (int i = 0; i < 16 * 16; ++i) image.rgba.insert(image.rgba.end(), {229, 57, 53, 255});
  const std::uint8_t corner[] = {255, 255, 255, 0}, rim[] = {255, 255, 255, 123};
  std::copy_n(corner, 4, image.rgba.begin());
  std::copy_n(rim, 4, image.rgba.begin() + std::ptrdiff_t{7} * 4);

  struct Case {
    std::optional<int> icon_side;  // none: the build carries no icon
    int overlay_side;              // as laid over the icon
  };
  for (const Case& c : {Case{32, 16}, Case{64, 32}, Case{std::nullopt, 16}}) {
    SCOPED_TRACE(c.icon_side ? *c.icon_side : 0);
    shell_test::TestAssets files({{"/index.html", {"text/html", "<!doctype html>"}}});
    AppContext ctx = build_app_context(files.table());
    if (c.icon_side)
      ctx.default_window_icon = square_png(*c.icon_side, blue);
    else
      ctx.default_window_icon.reset();
    auto created = create_gtk_shell(ctx, {"shell_window_tests"});
    ASSERT_TRUE(created) << created.error();
    Shell& app = **created;
    GtkWindow* window = toplevel_labelled("main");
    ASSERT_TRUE(window);
    GdkPixbuf* plain = gtk_window_get_icon(window);
    EXPECT_EQ(plain != nullptr, c.icon_side.has_value());

    ASSERT_TRUE(app.set_overlay("main", image));
    GdkPixbuf* icon = gtk_window_get_icon(window);
    ASSERT_TRUE(icon);
    const int side = c.icon_side.value_or(16), at = side - c.overlay_side, scale = c.overlay_side / 16;
    ASSERT_EQ(gdk_pixbuf_get_width(icon), side);
    ASSERT_EQ(gdk_pixbuf_get_height(icon), side);
    EXPECT_TRUE(pixel_of(icon, at + 8 * scale, at + 8 * scale).near(red));
    EXPECT_TRUE(pixel_of(icon, side - 1, side - 1).near(red));
    if (c.icon_side) {
      // The icon shows through the rest, and through the overlay's clear corner.
      const std::pair<int, int> through[] = {{0, 0}, {at - 1, at - 1}, {side - 1, 0}, {0, side - 1}};
      for (auto [x, y] : through) EXPECT_TRUE(pixel_of(icon, x, y).near(blue)) << x << "," << y;
      if (scale == 1) {
        EXPECT_TRUE(pixel_of(icon, at, at).near(blue));
        EXPECT_TRUE(pixel_of(icon, at + 7, at).near({123, 123, 255, 255}));
      }
    } else {
      EXPECT_TRUE(pixel_of(icon, 0, 0).near(clear));
      EXPECT_TRUE(pixel_of(icon, 7, 0).near({255, 255, 255, 123}));
    }

    OverlayImage torn = image;
    torn.rgba.pop_back();
    EXPECT_EQ(app.set_overlay("main", torn), std::unexpected(std::string(kMalformedOverlayText)));
    EXPECT_EQ(app.set_overlay("elsewhere", image), std::unexpected(std::string("no window labelled elsewhere")));

    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(app.set_overlay("main", std::nullopt));
      EXPECT_EQ(gtk_window_get_icon(window), plain);
    }
  }
}

namespace {

// The page's build output (build/app/frontend/dist).
std::filesystem::path frontend_dist() { return test_support::build_dir() / "app/frontend/dist"; }

// The licences chunk is the page's one script besides the page script, loaded on demand.
std::filesystem::path built_licences_chunk() {
  for (const auto& e : std::filesystem::directory_iterator(frontend_dist() / "assets"))
    if (e.path().filename().string().starts_with("licenses-") && e.path().extension() == ".js") return e.path();
  return {};
}

constexpr const char* kChunkPage = R"(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>chunk</title>
<script type="module" crossorigin src="/assets/page.js"></script></head><body></body></html>)";

constexpr const char* kChunkScript = R"JS(
const b = window.__ORVANE__;
(async () => {
  let result;
  try {
    const chunk = await import(CHUNK);
    const data = JSON.parse(chunk.LICENSES_JSON);
    result = { debian: data.debian.length, npm: data.npm.length, texts: data.texts.length };
  } catch (e) {
    result = { error: String(e) };
  }
  await b.invoke("report", result);
})();
)JS";

}  // namespace

// The licences chunk of the built page, imported on demand from the asset
// scheme under the launcher's security policy and the table's script hashes.
TEST(Window, TheLicencesChunkLoadsThroughImportOnTheAssetScheme) {
  const auto chunk = built_licences_chunk();
  ASSERT_FALSE(chunk.empty()) << "no licences chunk in " << frontend_dist();
  std::ifstream in(chunk, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  const std::string key = "/assets/" + chunk.filename().string();
  const std::string script = "const CHUNK = " + json(key).dump() + ";\n" + kChunkScript;
  shell_test::TestAssets files({{"/index.html", {"text/html", kChunkPage}},
                                {"/assets/page.js", {"text/javascript", script}},
                                {key, {"text/javascript", body.str()}}});
  AppContext ctx = build_app_context(files.table());

  auto created = create_gtk_shell(ctx, {"shell_window_tests"});
  ASSERT_TRUE(created) << created.error();
  Shell& app = **created;
  json report;
  app.set_command_handler([&](CommandRequest req, Responder r) {
    if (req.name != "report") return false;
    report = json::parse(req.args_json);
    r.ok("null");
    app.exit(0);
    return true;
  });
  const int code = run_guarded(app);
  ASSERT_EQ(code, 0) << "the page did not finish";
  ASSERT_FALSE(report.contains("error")) << report.dump();
  EXPECT_GT(report.value("debian", 0), 0);
  EXPECT_GT(report.value("npm", 0), 0);
  EXPECT_GT(report.value("texts", 0), 0);
}

namespace {

constexpr const char* kDrawingScript = R"JS(
requestAnimationFrame(() => window.__ORVANE__.invoke("report", { drawn: true }));
)JS";

}  // namespace

// The software GL driver compiles each new kind of drawing on the CPU the
// first time, for seconds in a new account: without a graphics card the
// window is drawn on the CPU, and still draws frames; with one it keeps GL.
TEST(Window, ASoftwareGlDriverDrawsTheWindowOnTheCpu) {
  // Xvfb on a machine without a card takes the software road; one with a
  // card checks that GL stays.
  const bool software = shell::only_software_gl();
  shell_test::TestAssets files(
      {{"/index.html", {"text/html", kChunkPage}}, {"/assets/page.js", {"text/javascript", kDrawingScript}}});
  AppContext ctx = build_app_context(files.table());
  auto created = create_gtk_shell(ctx, {"shell_window_tests"});
  ASSERT_TRUE(created) << created.error();
  Shell& app = **created;
  json report;
  std::optional<WebKitHardwareAccelerationPolicy> policy;
  app.set_command_handler([&](CommandRequest req, Responder r) {
    if (req.name != "report") return false;
    report = json::parse(req.args_json);
    GList* tops = gtk_window_list_toplevels();
    GtkWidget* view = nullptr;
    for (GList* t = tops; t && !view; t = t->next) view = find_web_view(GTK_WIDGET(t->data));
    g_list_free(tops);
    if (view)
      policy = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)));
    r.ok("null");
    app.exit(0);
    return true;
  });
  ASSERT_EQ(run_guarded(app), 0) << "the page drew no frame";
  EXPECT_EQ(report.value("drawn", false), true);
  ASSERT_TRUE(policy.has_value()) << "no web view";
  EXPECT_EQ(*policy, software ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}
