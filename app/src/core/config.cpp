/*
 * Builds the launcher's configuration in layers. Built-in defaults fill a JSON tree, environment
 * variables with the prefix add or replace keys in it, and the codecs here decode the tree into a
 * raw record. from_raw then tidies the addresses and adds the build's facts. If the tree does not
 * decode, load() drops it whole and uses the defaults. The developer endpoint override is a
 * separate step, applied to an ApiConfig that already holds its addresses.
 */
#include "core/config.hpp"

#include <cstring>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "core/build_info.hpp"
#include "logging/logging.hpp"
#include "orvane-launcher-core/settings.hpp"
#include <base/ascii.hpp>
#include <records/utf8.hpp>

// POSIX leaves this declaration to the program; the array ends with a null pointer.
extern char** environ;

namespace records {

namespace {
// require_login arrives as text from the environment (and as a boolean from the defaults).
struct BoolText {
  // Takes a JSON boolean as it is and a string by its word, so defaults and environment values
  // pass through the same field.
  static bool read(Reader& r, bool& out) {
    if (r.peek() == Reader::Next::Bool) return r.read_bool(out);
    if (r.peek() != Reader::Next::String) return r.invalid_type("a boolean");
    // Read as a whole Value so that the error below can describe the text that was refused.
    Value v;
    if (!r.read_value(v)) return false;
    // Lower-cased first, so "Yes" and "ON" count as true; a word in neither list, such as "2", is
    // an error rather than false.
    const std::string lower = base::to_lower(v.as_string());
    if (lower == "true" || lower == "yes" || lower == "on" || lower == "1") {
      out = true;
      return true;
    }
    if (lower == "false" || lower == "no" || lower == "off" || lower == "0") {
      out = false;
      return true;
    }
    return r.fail(invalid_type(describe(v), "a boolean"));
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
  static void debug(std::string& out, bool v) { out += v ? "true" : "false"; }
};
}  // namespace

template <>
struct Codec<orvane::config::RawApi> : Record<orvane::config::RawApi> {
  using T = orvane::config::RawApi;
  static constexpr std::string_view name = "RawApi";
  static constexpr bool object_only = true;
  // auth_url may be absent because from_raw can derive it from base_url.
  static constexpr auto fields =
      std::tuple(field<&T::base_url>("base_url"), field<&T::auth_url>("auth_url").optional());
};
template <>
struct Codec<orvane::config::RawConfig> : Record<orvane::config::RawConfig> {
  using T = orvane::config::RawConfig;
  static constexpr std::string_view name = "RawConfig";
  static constexpr bool object_only = true;
  // require_login needs BoolText because an environment value stays text in the tree.
  static constexpr auto fields =
      std::tuple(field<&T::api>("api"), field<&T::content>("content"), field<&T::kpm>("kpm"), field<&T::ui>("ui"),
                 field<&T::require_login>("require_login").with<BoolText>());
};

}  // namespace records

namespace orvane::config {

namespace {

// Drops every trailing slash, so "base//" becomes "base"; a text of slashes alone becomes empty.
std::string trim_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

bool starts_with_prefix_ignoring_case(std::string_view name) { return base::istarts_with(name, env_prefix); }

// Sets a dotted key in the layered tree; a later source replaces what stands there.
void set_key(records::Object& root, const std::vector<std::string>& parts, records::Value value) {
  // Walks to the parent of the last part, creating objects on the way. `parts` must not be empty,
  // as back() is read at the end.
  records::Object* at = &root;
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    records::Value* next = at->find(parts[k]);
    // A plain value standing where an object is needed gives way: setting a.b when a is text turns
    // a into an object holding b.
    if (next == nullptr || !next->is_object()) next = &at->set(parts[k], records::Object{});
    at = &next->as_object();
  }
  at->set(parts.back(), std::move(value));
}

// builtin_config() sets these same defaults straight on the record, so a default changed in one
// place must change in the other. The keys have to match the codecs' field names.
records::Object defaults_tree() {
  records::Object root;
  set_key(root, {"api", "base_url"}, std::string(builtin::api_base_url));
  set_key(root, {"content", "game_id"}, std::string(builtin::game_id));
  set_key(root, {"content", "branch"}, std::string(builtin::branch));
  set_key(root, {"kpm", "registry_url"}, std::string(builtin::registry_url));
  set_key(root, {"ui", "patch_notes_url"}, std::string(builtin::patch_notes_url));
  set_key(root, {"require_login"}, builtin::require_login);
  return root;
}

// Every variable whose name begins with TOLMEK__ in any case, as a dotted key
// in lower case; values stay text.
void add_environment(records::Object& root, const Environment& environment) {
  for (const auto& [name, value] : environment) {
    // Text that is not valid UTF-8 is skipped before it can enter the JSON tree.
    if (!starts_with_prefix_ignoring_case(name) || !records::valid_utf8(name) || !records::valid_utf8(value)) continue;
    // TOLMEK__API__BASE_URL leaves "api__base_url", which the loop splits into "api" and
    // "base_url"; a single underscore stays part of the key.
    const std::string rest = base::to_lower(name.substr(env_prefix.size()));
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
      std::size_t sep = rest.find("__", start);
      parts.push_back(rest.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
      if (sep == std::string::npos) break;
      // Steps over both underscores, so a third one begins the next part: "a___b" gives "a" and
      // "_b".
      start = sep + 2;
    }
    // A bare prefix, a trailing separator or four underscores in a row yields an empty part, and
    // the whole variable is then ignored.
    bool empty_part = false;
    for (const auto& p : parts) empty_part = empty_part || p.empty();
    if (empty_part) continue;
    // Variables apply in environment order, so of two names differing only in case the later wins.
    // One naming just a section, such as TOLMEK__API, replaces that whole object with text.
    set_key(root, parts, records::Value(value));
  }
}

}  // namespace

// Both addresses move together: a separately configured auth_url is overwritten by one derived
// from the new base.
void ApiConfig::set_base_url(std::string_view base) {
  base_url = trim_slashes(base);
  auth_url = base_url + std::string(auth_path);
}

Environment current_environment() {
  Environment out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // Splits at the first equals sign, so "A=b=c" gives the name "A" and the value "b=c".
    const char* eq = std::strchr(*e, '=');
    if (eq == nullptr) continue;
    out.emplace_back(std::string(*e, static_cast<std::size_t>(eq - *e)), std::string(eq + 1));
  }
  return out;
}

std::vector<std::string> env_override_names(const Environment& environment) {
  std::vector<std::string> names;
  for (const auto& entry : environment) {
    const std::string& name = entry.first;
    // The length test leaves out a bare prefix, which names no key.
    if (name.size() > env_prefix.size() && name.starts_with(env_prefix) && records::valid_utf8(name))
      names.push_back(name);
  }
  return names;
}

std::vector<std::string> env_override_names() { return env_override_names(current_environment()); }

AppConfig from_raw(const RawConfig& raw) {
  AppConfig c;
  c.api.base_url = trim_slashes(raw.api.base_url);
  // Uses the base trimmed just above, so that line must come first; an auth_url that was given is
  // kept exactly as written.
  c.api.auth_url = raw.api.auth_url ? *raw.api.auth_url : c.api.base_url + std::string(auth_path);
  c.content = raw.content;
  c.kpm.registry_url = trim_slashes(raw.kpm.registry_url);
  c.ui = raw.ui;
  c.app_version = build_info::app_version;
  c.git_hash = build_info::git_hash;
  c.git_dirty = build_info::git_dirty;
  c.build_date = build_info::build_date;
  c.require_login = raw.require_login;
  return c;
}

// Fills the record directly, with no decoding that could fail, which is why load() can fall back
// on it. Going through from_raw gives it the same trimming and build facts as a loaded
// configuration.
AppConfig builtin_config() {
  RawConfig raw;
  raw.api.base_url = std::string(builtin::api_base_url);
  raw.content = {std::string(builtin::game_id), std::string(builtin::branch)};
  raw.kpm = {std::string(builtin::registry_url)};
  raw.ui = {std::string(builtin::patch_notes_url)};
  raw.require_login = builtin::require_login;
  return from_raw(raw);
}

AppConfig load(const Environment& environment) {
  const std::vector<std::string> names = env_override_names(environment);
  records::Object tree = defaults_tree();
  add_environment(tree, environment);
  // Decoding is all or nothing: one unusable value, such as "maybe" for require_login, discards
  // the other overrides too.
  auto raw = records::from_value<RawConfig>(records::Value(std::move(tree)));
  if (!raw) {
    const std::string e = raw.error().message();
    LOG_WARN(log_target, "failed to load config - using built-in defaults", {{"e", e}, {"env_overrides", names}});
    return builtin_config();
  }
  AppConfig config = from_raw(*raw);
  if (names.empty()) {
    LOG_INFO(log_target, "launcher config loaded from built-in defaults (no TOLMEK__* environment overrides)",
             {{"api_base_url", config.api.base_url}});
  } else {
    LOG_INFO(log_target, "launcher config loaded from built-in defaults + environment overrides",
             {{"api_base_url", config.api.base_url}, {"overrides", names}});
  }
  return config;
}

AppConfig load() { return load(current_environment()); }

bool apply_dev_endpoint_override(ApiConfig& api, const orvane_launcher_core::settings::Settings& settings) {
  // Both the mode and an address are needed; otherwise `api` stays untouched and the answer is
  // false.
  if (!settings.dev_mode || !settings.dev_api_base_url) return false;
  api.set_base_url(*settings.dev_api_base_url);
  LOG_WARN(log_target, "developer endpoint override active - this launcher is NOT pointed at production",
           {{"base_url", api.base_url}});
  return true;
}

ConfigView config_view(const AppConfig& config, const ApiConfig& in_force, std::string default_api_base_url) {
  ConfigView view{config, std::move(default_api_base_url)};
  // Replaces the addresses in the view's own copy, so it shows those in force while the caller's
  // configuration keeps its own.
  view.config.api = in_force;
  return view;
}

std::string debug_text(const AppConfig& config) { return records::debug(config); }

}  // namespace orvane::config
