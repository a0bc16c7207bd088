#pragma once
// The launcher configuration: built-in defaults, then TOLMEK__ environment
// variables (`__` between levels), then the developer endpoint of the settings.
// Loading never fails; a bad environment gives the built-in configuration.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/records.hpp"

namespace orvane_launcher_core::settings {
struct Settings;
}

namespace orvane::config {

inline constexpr std::string_view log_target = "orvane_launcher::config";
inline constexpr std::string_view env_prefix = "TOLMEK__";

// The built-in values.
namespace builtin {
inline constexpr std::string_view api_base_url = "https://api.tolmek.example";
inline constexpr std::string_view game_id = "TolmekVr0Catalogue0Id";  // 21 ASCII letters and digits
static_assert(game_id.size() == 21);
inline constexpr std::string_view branch = "main";
inline constexpr std::string_view registry_url = "https://registry.tolmek.example";
inline constexpr std::string_view patch_notes_url = "https://www.tolmek.example/tolmek/patch-notes";
inline constexpr bool require_login = true;
}  // namespace builtin

inline constexpr std::string_view auth_path = "/v1/auth/login";

struct ApiConfig {
  std::string base_url;  // never ends in "/"
  std::string auth_url;

  // Both endpoints from one base address (trailing "/" removed).
  void set_base_url(std::string_view base);

  friend bool operator==(const ApiConfig&, const ApiConfig&) = default;
};

struct ContentConfig {
  std::string game_id;
  std::string branch;
  friend bool operator==(const ContentConfig&, const ContentConfig&) = default;
};

struct KpmConfig {
  std::string registry_url;  // never ends in "/"
  friend bool operator==(const KpmConfig&, const KpmConfig&) = default;
};

struct UiConfig {
  std::string patch_notes_url;
  friend bool operator==(const UiConfig&, const UiConfig&) = default;
};

struct AppConfig {
  ApiConfig api;
  ContentConfig content;
  KpmConfig kpm;
  UiConfig ui;
  std::string app_version;  // three dot-separated numbers
  std::string git_hash;     // seven hex digits of the source revision
  bool git_dirty = false;
  std::string build_date;  // YYYY-MM-DD
  bool require_login = true;

  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// The configuration as read from the layers, before normalising.
struct RawApi {
  std::string base_url;
  std::optional<std::string> auth_url;
};
struct RawConfig {
  RawApi api;
  ContentConfig content;
  KpmConfig kpm;
  UiConfig ui;
  bool require_login = true;
};

// get_config's answer: the configuration with the API in force, then the
// API base address of the defaults and environment.
struct ConfigView {
  AppConfig config;
  std::string default_api_base_url;
};

// The environment as name/value byte strings.
using Environment = std::vector<std::pair<std::string, std::string>>;
Environment current_environment();

// Layers 1 and 2 from the process environment; logs what it used.
AppConfig load();
AppConfig load(const Environment& environment);
// Normalises the addresses and adds the build facts.
AppConfig from_raw(const RawConfig& raw);
// The defaults alone, with the build facts.
AppConfig builtin_config();
// Names that begin exactly with TOLMEK__ (and are longer), for the log.
std::vector<std::string> env_override_names();
std::vector<std::string> env_override_names(const Environment& environment);

// Layer 3: with developer mode on and a developer base address, replaces the
// endpoints in force and logs the warning; returns whether it applied.
bool apply_dev_endpoint_override(ApiConfig& api, const orvane_launcher_core::settings::Settings& settings);

ConfigView config_view(const AppConfig& config, const ApiConfig& in_force, std::string default_api_base_url);

// AppConfig { api: ApiConfig { base_url: "...", ... }, ..., require_login: true }
std::string debug_text(const AppConfig& config);

}  // namespace orvane::config

namespace records {

template <>
struct Codec<orvane::config::ApiConfig> : Record<orvane::config::ApiConfig> {
  using T = orvane::config::ApiConfig;
  static constexpr std::string_view name = "ApiConfig";
  static constexpr auto fields = std::tuple(field<&T::base_url>("base_url"), field<&T::auth_url>("auth_url"));
};
template <>
struct Codec<orvane::config::ContentConfig> : Record<orvane::config::ContentConfig> {
  using T = orvane::config::ContentConfig;
  static constexpr std::string_view name = "ContentConfig";
  static constexpr auto fields = std::tuple(field<&T::game_id>("game_id"), field<&T::branch>("branch"));
};
template <>
struct Codec<orvane::config::KpmConfig> : Record<orvane::config::KpmConfig> {
  using T = orvane::config::KpmConfig;
  static constexpr std::string_view name = "KpmConfig";
  static constexpr auto fields = std::tuple(field<&T::registry_url>("registry_url"));
};
template <>
struct Codec<orvane::config::UiConfig> : Record<orvane::config::UiConfig> {
  using T = orvane::config::UiConfig;
  static constexpr std::string_view name = "UiConfig";
  static constexpr auto fields = std::tuple(field<&T::patch_notes_url>("patch_notes_url"));
};
template <>
struct Codec<orvane::config::AppConfig> : Record<orvane::config::AppConfig> {
  using T = orvane::config::AppConfig;
  static constexpr std::string_view name = "AppConfig";
  static constexpr auto fields = std::tuple(
      field<&T::api>("api"), field<&T::content>("content"), field<&T::kpm>("kpm"), field<&T::ui>("ui"),
      field<&T::app_version>("app_version"), field<&T::git_hash>("git_hash"), field<&T::git_dirty>("git_dirty"),
      field<&T::build_date>("build_date"), field<&T::require_login>("require_login"));
};

// Written only: the configuration's keys, then default_api_base_url.
template <>
struct Codec<orvane::config::ConfigView> {
  static void write(Writer& w, const orvane::config::ConfigView& v) {
    w.begin_object();
    Codec<orvane::config::AppConfig>::write_fields(w, v.config);
    w.key("default_api_base_url");
    w.string(v.default_api_base_url);
    w.end_object();
  }
  static void shape(Shapes& s) {
    s.named("ConfigView", [](Shapes& d) {
      d.begin_object();
      Codec<orvane::config::AppConfig>::shape_fields(d);
      d.field("default_api_base_url", false, "always", &shape_of<std::string>);
      d.end_object();
    });
  }
};

}  // namespace records
