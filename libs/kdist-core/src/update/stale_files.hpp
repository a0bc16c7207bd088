#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kdist-core/blake3.hpp"
#include "kdist-core/error.hpp"
#include "kdist-core/update/file_task.hpp"
#include "kdist-core/update/progress.hpp"
#include "runtime/runtime.hpp"

// Files of an install folder that no manifest wants any more. Those whose
// content a wanted file has stay until the file tasks have had the chance
// to move them into place; the rest go before anything is downloaded.
namespace kdist_core::update {

struct StaleFile {
  std::string path;            // relative, '/'-separated, as find_stale_files gives it
  std::optional<Digest> hash;  // none when the file could not be read
};

// The files under `root` that no manifest path names, in walk order, each
// hashed on the blocking pool, `width` files at a time.
boost::asio::awaitable<std::vector<StaleFile>> list_stale_files(runtime::Runtime& rt, std::filesystem::path root,
                                                                std::unordered_set<std::string> manifest_paths,
                                                                std::size_t width);

// Reports the Cleaning stage, then each file cleaned in list order: one that
// is gone, one whose hash is wanted (kept), one removed. Then removes the
// folders left empty. Gives the kept files in list order; a failed removal
// ends the cleaning with Io.
std::expected<std::vector<StaleFile>, DistError> clean_stale_files(const std::filesystem::path& root,
                                                                   const std::vector<StaleFile>& stale,
                                                                   const std::set<Digest>& wanted,
                                                                   ProgressSink& progress);

// What the file tasks may move into place: the first kept file of each
// content.
std::shared_ptr<MovedSources> moved_sources(const std::vector<StaleFile>& kept);

// Removes every kept file that no file task moved, whether or not it was
// offered as a source, then the folders left empty. A file already gone is
// fine; any other failure is Io.
std::expected<void, DistError> remove_unmoved_sources(const std::filesystem::path& root,
                                                      const std::vector<StaleFile>& kept, MovedSources& moved);

}  // namespace kdist_core::update
