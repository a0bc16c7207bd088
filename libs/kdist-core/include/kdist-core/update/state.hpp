#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kdist-core/crypto.hpp"
#include "kdist-core/error.hpp"
#include "kdist-core/manifest/platform.hpp"
#include "kdist-core/manifest/records.hpp"
#include "kdist-core/manifest/version.hpp"
#include "kdist-core/update/updater.hpp"

// The installed-state file `.kxsync` of an install folder (its temporary is
// `.kxsync.tmp`): the installer's
// memory of what it put there. Synchronous file operations; callers run them
// on the blocking pool. Two writes to one folder must not run at once: they
// share the temporary name.
namespace kdist_core::update {

struct InstalledDepot {
  std::string depot_id;
  std::uint64_t install_size_bytes = 0;
  // Manifest path, as the depot manifest writes it, to root hash; byte order.
  std::map<std::string, Multihash> files;
  friend bool operator==(const InstalledDepot&, const InstalledDepot&) = default;
};

struct InstallState {
  std::uint32_t state_version = 1;
  std::string version;
  std::string game_id;
  std::string branch;
  Platform platform = Platform::Windows;
  std::vector<InstalledDepot> installed_depots;
  std::uint64_t last_updated = 0;  // seconds since the Unix epoch
  GameConfig config;
  friend bool operator==(const InstallState&, const InstallState&) = default;
};

// The file's exact bytes: two-space indent, no final line feed, an empty
// launch list and an empty file map left out. Fails only on a path that is
// not UTF-8 (ManifestParse).
std::expected<std::string, DistError> serialize_install_state(const InstallState& state);
// The reading rules of the file; any fault gives the reader's error.
std::expected<InstallState, records::Error> parse_install_state(std::string_view text);

// True when `.kxsync` exists in the folder (links followed); any failure is false.
bool has_install_state(const std::filesystem::path& install_dir);
bool has_install_state(const Updater& updater);
// Missing, unreadable or malformed: nothing.
std::optional<InstallState> read_install_state(const Updater& updater);
// Writes `.kxsync.tmp`, flushes it, renames it over `.kxsync` and flushes the
// folder. A failed write leaves the previous file as it was.
std::expected<void, DistError> write_install_state(const Updater& updater, const InstallState& state);
std::optional<std::string> installed_version(const Updater& updater);
// The recorded version when the folder holds that version whole: none while
// an update of it is unfinished (see below), whatever `.kxsync` says. What
// the launcher tells the user is installed.
std::optional<std::string> whole_installed_version(const Updater& updater);
// A folder standing where `.kxsync` goes reads as no record but would refuse
// every write: an update moves it aside (".kxsync.unreadable-<unix seconds>")
// before it records its outcome. Nothing to do is success.
std::expected<void, DistError> move_aside_folder_at_state(const std::filesystem::path& install_dir);

// `.kxsync.updating` beside the record says an update of the folder began
// changing files and has not recorded its outcome: the folder may hold files
// of two versions whatever `.kxsync` says. Readers of `.kxsync` ignore it.
std::expected<void, DistError> mark_update_under_way(const std::filesystem::path& install_dir);
std::expected<void, DistError> clear_update_mark(const std::filesystem::path& install_dir);
// True when the mark is there (links followed).
bool update_under_way(const std::filesystem::path& install_dir);
// Rewrites the recorded launch configuration when it differs; true when rewritten.
std::expected<bool, DistError> refresh_launch_config(const Updater& updater, const GameConfig& config);
// Records `version` and `branch` when this platform's files of every depot
// of the new version are exactly the installed ones; true when recorded.
// The depots' keys are not used.
std::expected<bool, DistError> adopt_unchanged_version(const Updater& updater, std::string_view version,
                                                       std::string_view branch, const std::vector<DepotWork>& depots);
// Bytes an update would fetch as deltas (from each depot's patch manifest,
// when it has one) and as chunks; nothing without a readable record that
// lists files.
std::optional<DownloadEstimate> estimate_download(const Updater& updater, const std::vector<DepotWork>& depots);

}  // namespace kdist_core::update
