#pragma once

// The launcher's Accelerator preferences as the core works with them: the
// record, the endpoint rule, the terms record, and which entry of "linked"
// names a project.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <records/codec.hpp>

namespace kpm_core::accelerator {

// The Accelerator release whose terms the launcher shows.
inline constexpr std::string_view release_version = "1.5.137";
// Unity's terms of service and its additional terms for teams.
inline constexpr std::string_view terms_url = "https://unity.com/legal/terms-of-service";
inline constexpr std::string_view teams_terms_url = "https://unity.com/legal/terms-of-service/teams";

struct TermsAcceptance {
  std::string at;  // RFC 3339, UTC, whole seconds, "Z"
  std::string version;
  std::vector<std::string> terms;
  friend bool operator==(const TermsAcceptance&, const TermsAcceptance&) = default;
};

// A project's cache-server settings from before the launcher linked it.
struct PreviousSettings {
  std::uint32_t mode = 0;
  std::string endpoint;
  std::string namespace_prefix;
  std::optional<bool> import_result_caching;  // absent when the project had no such line
  friend bool operator==(const PreviousSettings&, const PreviousSettings&) = default;
};

// What the launcher wrote into one project when it linked it.
struct LinkedProject {
  std::string endpoint;
  std::string namespace_prefix;
  std::optional<PreviousSettings> previous;
  friend bool operator==(const LinkedProject&, const LinkedProject&) = default;
};

// The default-constructed record is the default preferences.
struct AcceleratorPrefs {
  bool enabled = false;
  bool per_project_namespaces = false;
  bool import_result_caching = true;
  std::optional<std::filesystem::path> install_dir;
  std::optional<std::filesystem::path> storage_dir;
  std::optional<std::string> endpoint;
  std::optional<TermsAcceptance> terms_accepted;
  std::optional<std::string> admin_username;
  // Keyed by the project's path as it was displayed when linked, in insertion
  // order; entries are matched to a project through path_key.
  records::OrderedMap<LinkedProject> linked;
  friend bool operator==(const AcceleratorPrefs&, const AcceleratorPrefs&) = default;
};

// "host:port" with the host's surrounding "[" "]" removed and the port in
// plain decimal (1 to 65535, one leading "+" allowed); none for anything else.
std::optional<std::string> endpoint_of(std::string_view text);

// The acceptance of the terms of that release, made at `now`.
TermsAcceptance terms_record(std::string_view version, std::chrono::system_clock::time_point now);
TermsAcceptance terms_record(std::string_view version);

// Project identity: the platform's path key (case and "\" kept).
std::string path_key(const std::filesystem::path& path);
bool same_project(const std::filesystem::path& a, const std::filesystem::path& b);

using LinkedEntry = std::pair<std::string, LinkedProject>;

// The first entry of "linked" naming the same project as the path.
const LinkedEntry* find_linked(const records::OrderedMap<LinkedProject>& linked, const std::filesystem::path& path);
// Takes that entry out, the others keeping their order.
std::optional<LinkedEntry> remove_linked(records::OrderedMap<LinkedProject>& linked, const std::filesystem::path& path);

}  // namespace kpm_core::accelerator
