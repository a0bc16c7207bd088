#pragma once

// The package manager's home folder and its configuration file `config.json`.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kpm-core/errors.hpp"
#include <records/records.hpp>

namespace kpm_core::repo {
struct EnvRepoHeaders;
}

namespace kpm_core::config {

// (repository URL, header name) -> the value kept outside config.json, if any.
// Shared between tasks, so it must be safe to call from several threads.
using HeaderLookup = std::function<std::optional<std::string>(std::string_view url, std::string_view name)>;

// `KPM_HOME` when set and not empty (used as given), else the user data folder
// (`${XDG_STATE_HOME:-~/.local/state}/Orvane`) joined with "kpm". Fails with
// "cannot find the home directory; set KPM_HOME" when neither can be found.
std::expected<std::filesystem::path, errors::Error> home_dir();
std::filesystem::path config_path(const std::filesystem::path& home);         // <home>/config.json
std::filesystem::path templates_dir(const std::filesystem::path& home);       // <home>/templates
std::filesystem::path listings_cache_dir(const std::filesystem::path& home);  // <home>/cache/listings

// Trailing "/" removed from both, then compared byte for byte.
bool same_url(std::string_view a, std::string_view b);

// One configured repository. An empty header value is kept elsewhere and
// looked up when a request needs it.
struct RepoConfig {
  std::string url;
  std::optional<std::string> name;
  std::optional<std::string> id;
  records::OrderedMap<std::string> headers;
  friend bool operator==(const RepoConfig&, const RepoConfig&) = default;
};

struct Config;

struct Approvals {
  std::vector<std::string> publishers;
  std::vector<std::string> repositories;
  friend bool operator==(const Approvals&, const Approvals&) = default;

  // Appends the id unless an equal one is there. Neither saves.
  static void approve_publisher(Config& config, std::string_view publisher_id);
  // Appends the URL as given unless a same_url one is there.
  static void approve_repository(Config& config, std::string_view url);
};

// The headers of one repository: those with a value, in first-seen order, and
// the names no value was found for.
struct RepoHeaders {
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> missing;
  friend bool operator==(const RepoHeaders&, const RepoHeaders&) = default;
};

struct Config {
  std::vector<RepoConfig> repositories;
  Approvals approvals;
  // Top-level keys owned by others (the launcher's own section among them).
  records::OrderedMap<records::Value> other_keys;

  static std::expected<Config, records::Error> parse(std::string_view text);

  // A missing file is the default configuration; a byte-order mark is skipped.
  static std::expected<Config, errors::Error> load(const std::filesystem::path& home);
  // Creates the home folder and replaces config.json atomically (a new file is 0600).
  std::expected<void, errors::Error> save(const std::filesystem::path& home) const;

  // The first configured repository that is same_url to `url`.
  const RepoConfig* find_repository(std::string_view url) const;

  // Configured values, stored values through `lookup` for empty ones, then the
  // environment's values, which win; a name keeps its first position.
  static RepoHeaders repo_headers(std::string_view url, std::span<const RepoConfig> configured,
                                  const repo::EnvRepoHeaders& env, const HeaderLookup& lookup);
};

}  // namespace kpm_core::config

template <>
struct records::Codec<kpm_core::config::RepoConfig> : records::Record<kpm_core::config::RepoConfig> {
  using T = kpm_core::config::RepoConfig;
  static constexpr std::string_view name = "RepoConfig";
  static constexpr auto fields = std::tuple(field<&T::url>("url"), field<&T::name>("name").optional().omit_if_absent(),
                                            field<&T::id>("id").optional().omit_if_absent(),
                                            field<&T::headers>("headers").optional().omit_if_empty());
};

template <>
struct records::Codec<kpm_core::config::Approvals> : records::Record<kpm_core::config::Approvals> {
  using T = kpm_core::config::Approvals;
  static constexpr std::string_view name = "Approvals";
  static constexpr auto fields =
      std::tuple(field<&T::publishers>("publishers").optional(), field<&T::repositories>("repositories").optional());
};

template <>
struct records::Codec<kpm_core::config::Config> : records::Record<kpm_core::config::Config> {
  using T = kpm_core::config::Config;
  static constexpr std::string_view name = "Config";
  static constexpr auto other_keys = &T::other_keys;
  static constexpr auto fields =
      std::tuple(field<&T::repositories>("repositories").optional(), field<&T::approvals>("approvals").optional());
};
