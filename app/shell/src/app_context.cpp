/*
 * Builds the application's fixed settings (its window, command grants, content security policy and
 * plugin settings) and answers questions from them. build_app_context fills one AppContext; the
 * lookups only read it and keep nothing between calls. A command is judged by Permissions::check,
 * which turns to glob_match when a grant has a scope. A request path is decoded, matched to an
 * embedded asset and decompressed, and an HTML document also gets the policy from served_csp.
 * Labels, command names and asset keys are compared as exact text, so the strings here must equal
 * what callers pass.
 */
#include "shell/app_context.hpp"

#include <algorithm>
#include <set>

#include <brotli/decode.h>
#include <fmt/format.h>

#include "shell/app_icon.hpp"

namespace shell {
namespace {

constexpr std::string_view kIndex = "/index.html";

// Turns ("window", {"show"}) into a grant for "plugin:window|show". The empty scope with the
// global flag off makes Permissions::check allow the command whatever its argument.
std::vector<Grant> group(std::string_view name, std::initializer_list<std::string_view> commands) {
  std::vector<Grant> out;
  for (auto c : commands) out.push_back(Grant{fmt::format("plugin:{}|{}", name, c), {}, false});
  return out;
}

Capability main_capability() {
  Capability cap;
  // Must equal the label set in build_app_context. A window with any other label matches no
  // capability here, so its commands come back as not_granted.
  cap.windows = {"main"};
  auto add = [&](std::vector<Grant> grants) {
    for (auto& g : grants) cap.grants.push_back(std::move(g));
  };
  add(group("app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                    "supports_multiple_windows", "version", "shell_version"}));
  add(group("autostart", {"disable", "enable", "is_enabled"}));
  add(group("cli", {"cli_matches"}));
  add(group("deep-link", {"get_current"}));
  add(group("dialog", {"message", "open"}));
  add(group("event", {"emit", "emit_to", "listen", "unlisten"}));
  add(group("image", {"from_bytes", "from_path", "new", "rgba", "size"}));
  // clang-format off: packed name lists
  add(group("menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                     "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                     "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                     "set_checked", "set_enabled", "set_icon", "set_text", "text"}));
  add(group("notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                             "get_active", "get_pending", "is_permission_granted", "list_channels", "notify",
                             "permission_state", "register_action_types", "register_listener", "remove_active",
                             "request_permission", "show"}));
  // Opener: the first URL grant takes the global scope, the second its own.
  cap.grants.push_back(Grant{"plugin:opener|open_url", {}, true});
  cap.grants.push_back(Grant{"plugin:opener|open_url", {"unityhub://*"}, false});
  // The pattern matches any text, yet it is not the same as an empty scope: a check that brings no
  // argument ends as out_of_scope.
  cap.grants.push_back(Grant{"plugin:opener|open_path", {"**"}, false});
  cap.grants.push_back(Grant{"plugin:opener|reveal_item_in_dir", {}, false});
  add(group("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                     "resolve_directory"}));
  add(group("resources", {"close"}));
  add(group("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                     "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                     "set_title", "set_tooltip", "set_visible"}));
  add(group("updater", {"check", "download", "download_and_install", "install"}));
  add(group("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}));
  add(group("window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                       "get_all_windows", "inner_position", "inner_size", "is_always_on_top", "is_closable",
                       "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable",
                       "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
                       "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor",
                       "scene_identifier", "theme", "title", "internal_toggle_maximize", "close", "hide",
                       "minimize", "set_focus", "show", "start_dragging"}));
  // clang-format on
  // Granted a second time by another permission of the same window.
  add(group("dialog", {"message"}));
  add(group("event", {"listen", "unlisten"}));
  return cap;
}

// base-uri and form-action do not fall back to default-src: the page sets
// no base and submits no form anywhere.
std::string content_security_policy(const BuildSettings& s) {
  // script-src allows no inline script by itself; served_csp adds the hashes of the embedded ones.
  // It looks for the first "script-src" in this text, so no earlier directive may contain that
  // name.
  return fmt::format(
      "default-src 'self'; base-uri 'none'; form-action 'none'; img-src 'self' data: https://{0} https://*.{0} https://{1} https://*.{1} https://*.{2}; "
      "style-src 'self' 'unsafe-inline'; script-src 'self'",
      s.web_domain, s.cdn_domain, s.object_storage_domain);
}

}  // namespace

// A star matches any run of characters, the empty run and slashes included; everything else must
// match exactly, case too. The whole text has to match, not just a part of it.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match: remember the last star and retry from there.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      star = p;
      // The star starts out matching nothing; mark is where the text after it is first tried.
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star;
      // Lets the last star take one more character and tries the rest again. With "*ab" on "aab",
      // the try at 0 fails on the second "a", and the one at 1 matches. Earlier stars never need
      // another try.
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Only stars may be left once the text is used up, since they can match nothing; any other
  // leftover means the text was too short.
  return p == pattern.size();
}

// One grant that fits is enough, whatever the order. out_of_scope means the window holds the
// command but no scope accepted the argument; not_granted means it does not hold the command at
// all.
AclDecision Permissions::check(std::string_view label, std::string_view command,
                               std::optional<std::string_view> scoped_arg) const {
  bool granted = false;
  for (const auto& cap : capabilities) {
    if (std::find(cap.windows.begin(), cap.windows.end(), label) == cap.windows.end()) continue;
    for (const auto& g : cap.grants) {
      if (g.command != command) continue;
      granted = true;
      const std::vector<std::string>* scope = g.use_global_scope ? &opener_global_scope : &g.scope;
      // Only a grant's own empty scope means no limit. An empty global scope matches nothing, so
      // such a grant allows nothing.
      if (scope->empty() && !g.use_global_scope) return AclDecision::allowed;
      if (!scoped_arg) continue;
      for (const auto& pattern : *scope)
        if (glob_match(pattern, *scoped_arg)) return AclDecision::allowed;
    }
  }
  return granted ? AclDecision::out_of_scope : AclDecision::not_granted;
}

// Lists each command once, in the order first granted; the set only filters repeats such as
// "plugin:dialog|message". A command listed here may still be refused for its argument.
std::vector<std::string> Permissions::granted_commands(std::string_view label) const {
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (const auto& cap : capabilities) {
    if (std::find(cap.windows.begin(), cap.windows.end(), label) == cap.windows.end()) continue;
    for (const auto& g : cap.grants)
      if (seen.insert(g.command).second) out.push_back(g.command);
  }
  return out;
}

// The pointer leads into the context's own list: it must not outlive the context or be kept while
// windows are added.
const WindowConfig* AppContext::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

std::string AppContext::served_csp(std::string_view document_key) const {
  std::string extra;
  // Hashes are added as they stand, each after a space, so they must already carry the quotes the
  // policy syntax asks for.
  for (auto h : assets.global_script_hashes) extra += fmt::format(" {}", h);
  for (const auto& doc : assets.inline_script_hashes)
    if (doc.document == document_key)
      for (auto h : doc.hashes) extra += fmt::format(" {}", h);
  std::string policy = csp;
  constexpr std::string_view directive = "script-src";
  auto pos = policy.find(directive);
  if (pos == std::string::npos) {
    // Without a script-src the browser falls back to default-src, so one is added only when there
    // are hashes to allow.
    if (!extra.empty()) policy += fmt::format("; script-src 'self'{}", extra);
    return policy;
  }
  auto end = policy.find(';', pos);
  // Inserts before the directive's semicolon, or at the end when it is the last one: "script-src
  // 'self'" becomes "script-src 'self' HASH".
  policy.insert(end == std::string::npos ? policy.size() : end, extra);
  return policy;
}

AppContext build_app_context(const AssetTable& assets, const BuildSettings& settings) {
  AppContext ctx;
  // The version stands here as text and in the next line as three numbers; change both together.
  ctx.identity = {"Orvane Launcher", "0.6.37", "com.orvane.launcher"};
  ctx.package = {"Orvane Launcher", {0, 6, 37}, "Orvane", "Orvane Launcher Client", "orvane-launcher"};

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Orvane Launcher";
  main.width = 1280;
  main.height = 800;
  main.min_width = 1100;
  main.min_height = 720;
  main.center = true;
  main.decorations = false;  // the page draws its own title bar
  // Stores a copy, so settings made on main after this line would be lost.
  ctx.windows.push_back(main);

  ctx.csp = content_security_policy(settings);
  ctx.dev = {"http://localhost:1420/", "../dist"};
  ctx.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
  ctx.plugins.deep_link_schemes = {"k-launcher"};
  ctx.plugins.updater_endpoints = {fmt::format("https://{}/client/latest.json", settings.updater_host)};
  ctx.plugins.updater_pubkey = settings.updater_pubkey;
  ctx.plugins.updater_install_mode = "passive";

  ctx.permissions.capabilities.push_back(main_capability());
  ctx.permissions.opener_global_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  ctx.assets = assets;
  ctx.default_window_icon = app_icon_png(32);  // the system's standard icon size
  return ctx;
}

// Decodes in a single pass: "%41" gives "A", while "%2541" gives "%41" and is not decoded again. A
// percent sign without two hex digits after it stays as it is, and so does a plus sign.
std::string percent_decode(std::string_view path) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      int hi = hex(path[i + 1]), lo = hex(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(path[i]);
  }
  return out;
}

std::optional<ServedAsset> serve_asset(const AppContext& ctx, std::string_view request_path) {
  std::string key = percent_decode(request_path);
  // Filling in an empty key first is what makes the front() call below valid. "app.js" then
  // becomes "/app.js", as the keys start with a slash.
  if (key.empty() || key == "/") key = std::string(kIndex);
  if (key.front() != '/') key.insert(key.begin(), '/');

  auto find = [&](std::string_view k) -> const EmbeddedAsset* {
    for (const auto& a : ctx.assets.assets)
      if (a.key == k) return &a;
    return nullptr;
  };
  const EmbeddedAsset* asset = find(key);
  if (!asset) asset = find(kIndex);  // the page routes itself; unknown paths get the document
  if (!asset) return std::nullopt;

  ServedAsset out;
  // Takes the key of the asset found, not the one asked for, so an unknown path that falls back to
  // the document gets the document's script hashes.
  out.key = std::string(asset->key);
  out.content_type = std::string(asset->content_type);
  out.body.resize(asset->plain_size);
  std::size_t size = out.body.size();
  auto* dst = reinterpret_cast<std::uint8_t*>(out.body.data());
  // size goes in as the room in the buffer and comes out as the bytes written. Data that needs
  // more room fails in the decoder, and data that ends early is caught by the comparison with
  // plain_size; both answer none.
  if (BrotliDecoderDecompress(asset->compressed.size(), asset->compressed.data(), &size, dst) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset->plain_size)
    return std::nullopt;
  if (out.key == kIndex || out.content_type.starts_with("text/html")) out.csp = ctx.served_csp(out.key);
  return out;
}

}  // namespace shell
