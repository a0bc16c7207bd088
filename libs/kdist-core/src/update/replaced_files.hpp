#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "kdist-core/error.hpp"
#include "platform/unique_fd.hpp"

namespace kdist_core::update {

// The files an update has replaced, held open until the update is over and
// recorded. The last close of a replaced file frees its blocks, which waits
// for the disk (with online discard, on the discard of each extent); freed
// as the run went, every patch and state write waited behind the freeing of
// others. A held file's cached pages are dropped at once. What is held
// stays within a quarter of the space free when the run starts and a
// quarter of the descriptors the process may open, or the run's share of
// them when that is less; past that, files are freed in the background at
// once, as before, within the run's share for the closers. A write that
// finds the disk full, or an open that finds no descriptor free, has them
// all freed before it tries again (give_way).
class ReplacedFiles {
 public:
  ReplacedFiles(std::uint64_t max_bytes, std::size_t max_files);
  // Limits from the file system that holds `folder` (or its nearest
  // existing parent) and from the process's descriptor limit.
  static std::shared_ptr<ReplacedFiles> for_folder(const std::filesystem::path& folder);

  ReplacedFiles(const ReplacedFiles&) = delete;
  ReplacedFiles& operator=(const ReplacedFiles&) = delete;
  ~ReplacedFiles();

  // Takes the last descriptor of a replaced file.
  void keep(platform::UniqueFd fd);
  // Hands every held file to the background closers.
  void release();
  // For a write that failed for space: frees every held file on the
  // caller's thread and waits for the background closers, so that their
  // blocks are free when it returns. True when anything was freed.
  bool give_way();

  std::size_t held() const;

  // Holds at most `files` from now on (those held already stay), and hands
  // at most `closing` to the background closers at once: the run's shares
  // of the descriptors.
  void fit_descriptors(std::size_t files, std::size_t closing);

 private:
  const std::uint64_t max_bytes_;
  mutable std::mutex m_;
  std::size_t max_files_;    // under m_
  std::size_t max_closing_;  // under m_
  std::uint64_t bytes_ = 0;
  std::vector<platform::UniqueFd> held_;
};

// `fd` kept by `files`, or freed in the background when there is none.
void keep_replaced(const std::shared_ptr<ReplacedFiles>& files, platform::UniqueFd fd);

// Whether a failure was for want of space.
bool no_space(int err);
bool no_space(const DistError& error);

// Runs `attempt` (0 or an errno, or a std::expected with a DistError) again
// while it fails for want of space and `files` had something to free: an
// update that fits the disk file by file must not fail for the files it
// holds.
template <class Attempt>
auto making_room(const std::shared_ptr<ReplacedFiles>& files, Attempt&& attempt) {
  for (;;) {
    auto result = attempt();
    bool failed_for_space;
    if constexpr (std::is_same_v<decltype(result), int>) {
      failed_for_space = no_space(result);
    } else {
      failed_for_space = !result && no_space(result.error());
    }
    if (!failed_for_space || !files || !files->give_way()) return result;
  }
}

}  // namespace kdist_core::update
