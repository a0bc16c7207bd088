#pragma once

// The package manager's configuration file `config.json` as a record.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <records/records.hpp>

namespace kpm_core::config {

// One configured repository. An empty header value is kept elsewhere and
// looked up when a request needs it.
struct RepoConfig {
  std::string url;
  std::optional<std::string> name;
  std::optional<std::string> id;
  records::OrderedMap<std::string> headers;
  friend bool operator==(const RepoConfig&, const RepoConfig&) = default;
};

struct Approvals {
  std::vector<std::string> publishers;
  std::vector<std::string> repositories;
  friend bool operator==(const Approvals&, const Approvals&) = default;
};

struct Config {
  std::vector<RepoConfig> repositories;
  Approvals approvals;
  // Top-level keys owned by others (the launcher's own section among them).
  records::OrderedMap<records::Value> other_keys;

  static std::expected<Config, records::Error> parse(std::string_view text);
};

}  // namespace kpm_core::config

template <>
struct records::Codec<kpm_core::config::RepoConfig> : records::Record<kpm_core::config::RepoConfig> {
  using T = kpm_core::config::RepoConfig;
  static constexpr std::string_view name = "RepoConfig";
  static constexpr auto fields =
      std::tuple(field<&T::url>("url"), field<&T::name>("name").optional().omit_if_absent(),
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
