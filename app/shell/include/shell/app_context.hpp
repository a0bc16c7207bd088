#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One embedded file: brotli-compressed bytes under the absolute path the page
// requests. The table is generated at build time from the front end's output.
struct EmbeddedAsset {
  std::string_view key;           // "/index.html", "/assets/index-XXXXXXXX.js"
  std::string_view content_type;  // what the web view is told it is
  std::span<const std::uint8_t> compressed;
  std::size_t plain_size = 0;
};

struct InlineScriptHashes {
  std::string_view document;                 // "/index.html"
  std::span<const std::string_view> hashes;  // "'sha256-...'" sources
};

struct AssetTable {
  std::span<const EmbeddedAsset> assets;
  // One "'sha256-<base64>'" per script file among the assets.
  std::span<const std::string_view> global_script_hashes;
  std::span<const InlineScriptHashes> inline_script_hashes;
};

struct Identity {
  std::string product_name;  // also the window title
  std::string version;
  std::string identifier;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the package name of the launcher's build
};

struct WindowConfig {
  std::string label;
  std::string url;  // page inside the embedded assets
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool center = true;
  bool decorations = true;
  bool shadow = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focus = true, focusable = true;
  bool fullscreen = false, maximized = false, transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false, browser_extensions = false, incognito = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;
  bool general_autofill = true;
  bool allow_link_preview = true;
};

struct DevSettings {
  std::string dev_url;        // "http://localhost:1420/"
  std::string frontend_dist;  // "../dist"
};

struct PluginSettings {
  std::vector<std::string> cli_args;  // the command-line plugin's options (none)
  std::vector<std::string> deep_link_schemes;
  std::vector<std::string> updater_endpoints;
  std::string updater_pubkey;
  std::string updater_install_mode;  // windows -> installMode
};

// A grant of one plugin command to windows. A scoped grant allows the call
// only when its argument (URL or path) matches one of the patterns.
struct Grant {
  std::string command;             // "plugin:window|hide"
  std::vector<std::string> scope;  // empty: no scope of its own
  bool use_global_scope = false;   // opener grants without a scope take the global one
};

struct Capability {
  std::vector<std::string> windows;  // labels this capability applies to
  std::vector<Grant> grants;
};

enum class AclDecision { allowed, not_granted, out_of_scope };

struct Permissions {
  std::vector<Capability> capabilities;
  std::vector<std::string> opener_global_scope;

  // Whether `command` may be called from the window `label`; `scoped_arg` is
  // the URL or path of an opener call.
  AclDecision check(std::string_view label, std::string_view command,
                    std::optional<std::string_view> scoped_arg = std::nullopt) const;
  // Every distinct granted command for a window.
  std::vector<std::string> granted_commands(std::string_view label) const;
};

// Host names of the content security policy and the updater; build settings.
struct BuildSettings {
  std::string web_domain = "orvane.net";
  std::string cdn_domain = "orvanecdn.net";
  std::string object_storage_domain = "objectstorage.example.net";
  std::string updater_host = "launcher.orvanecdn.net";
  std::string updater_pubkey;
};

struct AppContext {
  Identity identity;
  PackageInfo package;
  std::vector<WindowConfig> windows;  // exactly one: "main"
  std::string csp;                    // the policy as configured
  DevSettings dev;
  std::vector<std::string> bundle_icons;
  PluginSettings plugins;
  Permissions permissions;
  AssetTable assets;
  std::optional<std::vector<std::uint8_t>> default_window_icon;  // PNG

  // The policy served with the page document: `csp` with the table's script
  // hashes added to `script-src`, and the document's inline-script hashes.
  std::string served_csp(std::string_view document_key) const;
  const WindowConfig* window(std::string_view label) const;
};

// The embedded application context. Never fails on the build's own data; the
// run sequence builds it on its own thread.
AppContext build_app_context(const AssetTable& assets, const BuildSettings& settings = {});

struct ServedAsset {
  std::string key;  // the table key that answered
  std::string content_type;
  std::string body;                // plain bytes
  std::optional<std::string> csp;  // set for the page document
};

// Answers one request path of the page: percent-decoded, a leading "/" added,
// empty meaning index.html, unknown paths answered with index.html. Nothing
// only when the table holds neither the path nor the document, or a file
// fails to decompress.
std::optional<ServedAsset> serve_asset(const AppContext& ctx, std::string_view request_path);

// Percent-decoding of a request path; malformed escapes are kept as written.
std::string percent_decode(std::string_view path);

// A URL-pattern match where "*" stands for any run of characters and "**"
// for anything at all.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace shell
