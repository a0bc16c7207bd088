#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kdist-core/crypto.hpp"
#include "kdist-core/error.hpp"
#include "kdist-core/launch.hpp"
#include "kdist-core/manifest/platform.hpp"
#include "kdist-core/manifest/records.hpp"
#include "kdist-core/update/pause_flag.hpp"
#include "kdist-core/update/progress.hpp"

namespace kdist_core::cdn {
class CdnClient;
}

namespace kdist_core::update {

class ReplacedFiles;

// One depot of the version being installed.
struct DepotWork {
  std::string depot_id;
  manifest::DepotManifest manifest;
  crypto::Key chunk_kek{};
  std::optional<manifest::PatchManifest> patch_manifest;
  crypto::Key patch_kek{};
};

inline constexpr std::uint64_t kDefaultMemoryBudget = std::uint64_t{4} << 30;  // 4 GiB

// The installer handle of one install folder and platform.
class Updater {
 public:
  // Touches no file and never fails.
  Updater(std::filesystem::path install_dir, Platform platform);

  Updater with_pause_flag(PauseFlag flag) &&;
  Updater with_launch_config(std::vector<LaunchProfile> profiles) &&;
  Updater with_progress(std::shared_ptr<ProgressSink> sink) &&;

  const std::filesystem::path& install_dir() const { return install_dir_; }
  Platform platform() const { return platform_; }
  const std::vector<LaunchProfile>& launch_profiles() const { return launch_; }
  const std::shared_ptr<ProgressSink>& progress() const { return progress_; }
  const PauseFlag& pause_flag() const { return pause_; }
  std::uint64_t memory_budget() const { return memory_budget_; }

  // Brings the install folder to the content of `depots`: creates it,
  // checks the manifests, removes files no manifest wants (keeping those
  // whose content a wanted file has until the end), verifies every wanted
  // file and brings each one that is not current up to date, verification
  // and downloads overlapping. Errors: the manifest checks' (PathTraversal,
  // ManifestParse, FilePathCollision), Io, Paused, Quarantined. Writes no
  // installed-state file. `cdn` gives the runtime too.
  boost::asio::awaitable<std::expected<void, DistError>> update(std::vector<DepotWork> depots,
                                                                std::shared_ptr<const cdn::CdnClient> cdn) const;
  // update(), and only after it succeeded: removes leftover part files and
  // writes `.kxsync` (version, game id and branch as given, this platform's
  // files of every depot, the launch configuration, the time in whole
  // seconds). A failed or paused run leaves the old `.kxsync` and the part
  // files for the next run.
  boost::asio::awaitable<std::expected<void, DistError>> update_and_record(std::vector<DepotWork> depots,
                                                                           std::shared_ptr<const cdn::CdnClient> cdn,
                                                                           std::string version, std::string game_id,
                                                                           std::string branch) const;

 private:
  // update(), holding the files it replaces in `replaced` for the caller to
  // free once the outcome is recorded.
  boost::asio::awaitable<std::expected<void, DistError>> update_holding(std::vector<DepotWork> depots,
                                                                        std::shared_ptr<const cdn::CdnClient> cdn,
                                                                        std::shared_ptr<ReplacedFiles> replaced) const;

  std::filesystem::path install_dir_;
  Platform platform_;
  std::vector<LaunchProfile> launch_;
  std::shared_ptr<ProgressSink> progress_;
  PauseFlag pause_;
  std::uint64_t memory_budget_ = kDefaultMemoryBudget;
};

// Processors available to this process; 4 when that cannot be told.
unsigned default_parallelism();
// The rule behind it: a count that could not be read (absent or 0) gives 4.
unsigned parallelism_or_default(std::optional<unsigned> available);

}  // namespace kdist_core::update
