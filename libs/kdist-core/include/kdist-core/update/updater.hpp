#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "kdist-core/launch.hpp"
#include "kdist-core/manifest/platform.hpp"
#include "kdist-core/update/pause_flag.hpp"
#include "kdist-core/update/progress.hpp"

namespace kdist_core::update {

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

 private:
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
