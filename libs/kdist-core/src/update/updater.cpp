#include "kdist-core/update/updater.hpp"

#include <sched.h>

#include <thread>

namespace kdist_core::update {

Updater::Updater(std::filesystem::path install_dir, Platform platform)
    : install_dir_(std::move(install_dir)), platform_(platform), progress_(null_progress_sink()) {}

Updater Updater::with_pause_flag(PauseFlag flag) && {
  pause_ = std::move(flag);
  return std::move(*this);
}

Updater Updater::with_launch_config(std::vector<LaunchProfile> profiles) && {
  launch_ = std::move(profiles);
  return std::move(*this);
}

Updater Updater::with_progress(std::shared_ptr<ProgressSink> sink) && {
  progress_ = sink ? std::move(sink) : null_progress_sink();
  return std::move(*this);
}

unsigned parallelism_or_default(std::optional<unsigned> available) {
  if (!available || *available == 0) return 4;
  return *available;
}

unsigned default_parallelism() {
  // The processors this process may run on (its affinity mask), which is
  // what "available" means under taskset or a container's cpuset.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    return parallelism_or_default(static_cast<unsigned>(CPU_COUNT(&set)));
  }
  return parallelism_or_default(std::thread::hardware_concurrency());
}

}  // namespace kdist_core::update
