#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kdist-core/error.hpp"
#include "kdist-core/update/file_task.hpp"
#include "kdist-core/update/pause_flag.hpp"
#include "kdist-core/update/progress.hpp"
#include "runtime/runtime.hpp"
#include "update/replaced_files.hpp"
#include "update/work_plan.hpp"

namespace kdist_core::cdn {
class CdnClient;
}

// The heart of an update: verifying the wanted files and bringing each one
// that is not current up to date, downloads starting as soon as the first
// outcomes are known.
namespace kdist_core::update {

struct FileRun {
  runtime::Runtime* rt = nullptr;
  std::filesystem::path root;
  std::shared_ptr<ProgressSink> progress;
  PauseFlag pause;
  std::shared_ptr<const cdn::CdnClient> cdn;
  std::vector<std::shared_ptr<const FileWork>> items;
  std::shared_ptr<MovedSources> moved;
  std::size_t parallelism = 1;              // verification and chunk file jobs at once; patches a quarter
  std::size_t budget_permits = 1;           // the memory budget of patched files
  std::shared_ptr<ReplacedFiles> replaced;  // may be null
  std::shared_ptr<platform::DurableTree> durable = nullptr;  // may be null
};

// Verifies `order`'s files (patched and plain by a producer each, a patched
// file holding its weight of the budget until its task ends) and hands each
// outcome to a file task. Returns once no job of the run is left running:
// the files that failed, or Paused (a task paused, or verification stopped
// at the pause flag), or Io when a producer failed.
boost::asio::awaitable<std::expected<std::vector<QuarantinedFile>, DistError>> run_files(FileRun run,
                                                                                         VerificationOrder order);

}  // namespace kdist_core::update
