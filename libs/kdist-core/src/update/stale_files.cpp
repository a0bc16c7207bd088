/*
 * Finds the files of an install folder that the manifests no longer name, hashes them, and deletes
 * them in two rounds. The list from list_stale_files goes to clean_stale_files, which deletes what
 * has no wanted hash and hands back the rest. moved_sources then offers those by hash, and
 * remove_unmoved_sources deletes the ones not recorded as moved. That last round must therefore
 * run after the moves are entered in MovedSources, whose mutex guards the set of moved paths.
 */
#include "update/stale_files.hpp"

#include <algorithm>
#include <atomic>
#include <functional>

#include "kdist-core/update/file_ops.hpp"
#include "kdist-core/update/hash_file.hpp"
#include "kdist-core/update/tree_sweep.hpp"
#include "runtime/semaphore.hpp"

namespace kdist_core::update {
namespace {

// Runs `fn(i)` for i in [0, n) on the blocking pool, `width` at a time.
boost::asio::awaitable<void> blocking_for_each(runtime::Runtime& rt, std::size_t n, std::size_t width,
                                               std::function<void(std::size_t)> fn) {
  if (n == 0) co_return;
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  // Starts without permits, and a worker adds one when it ends, so acquiring `workers` permits
  // below waits for the last of them.
  auto done = std::make_shared<runtime::Semaphore>(0);
  auto shared = std::make_shared<std::function<void(std::size_t)>>(std::move(fn));
  const std::size_t workers = std::max<std::size_t>(1, std::min(width, n));
  for (std::size_t k = 0; k < workers; ++k) {
    // State is passed as parameters, not captured: parameters are kept in the coroutine's frame,
    // while this temporary lambda is gone once the statement ends.
    rt.spawn([](runtime::Runtime& r, std::size_t total, std::shared_ptr<std::atomic<std::size_t>> nx,
                std::shared_ptr<std::function<void(std::size_t)>> f,
                std::shared_ptr<runtime::Semaphore> d) -> boost::asio::awaitable<void> {
      try {
        auto run = r.blocking([&] {
          // The shared counter gives an index to one worker only. With n = 5 and width = 2, two
          // workers split 0 to 4 as they become free, and a worker stops when it draws 5 or more.
          for (std::size_t i = nx->fetch_add(1); i < total; i = nx->fetch_add(1)) (*f)(i);
        });
        co_await std::move(run);
      } catch (...) {  // NOLINT(bugprone-empty-catch): a throwing entry keeps no hash; the rest go on
      }
      // Outside the try, so that a worker whose entry threw still adds its permit; without it the
      // acquire below would wait forever.
      d->add_permits(1);
    }(rt, n, next, shared, done));
  }
  auto all = done->acquire(workers);
  auto permits = co_await std::move(all);
  permits.forget();
}

// Removes the empty folders under root, children first; failures are
// ignored and links are not followed.
void remove_empty_folders(const std::filesystem::path& root) {
  // The folders are collected first, so that nothing is removed under the running iterator.
  std::vector<std::filesystem::path> dirs;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (it->is_directory(sec) && !it->is_symlink(sec)) dirs.push_back(it->path());
  }
  // A path sorts after its own prefix, so descending order puts a/b before a. Once a/b is removed,
  // a can be found empty in the same pass.
  std::sort(dirs.begin(), dirs.end(), std::greater<>());
  for (const auto& d : dirs) {
    std::error_code rec;
    if (std::filesystem::is_empty(d, rec) && !rec) std::filesystem::remove(d, rec);
  }
}

}  // namespace

boost::asio::awaitable<std::vector<StaleFile>> list_stale_files(runtime::Runtime& rt, std::filesystem::path root,
                                                                std::unordered_set<std::string> manifest_paths,
                                                                std::size_t width) {
  std::vector<StaleFile> stale;
  // The list has its final size before hashing starts. The workers hold references into it, which
  // stay valid because it does not grow and the co_await below outlasts them.
  for (auto& path : find_stale_files(root, manifest_paths)) stale.push_back({std::move(path), std::nullopt});
  // Each worker writes only the entries it took.
  auto hash_all = blocking_for_each(rt, stale.size(), width, [&stale, &root](std::size_t i) {
    stale[i].hash = hash_file_blocking(root / stale[i].path);
  });
  co_await std::move(hash_all);
  co_return stale;
}

std::expected<std::vector<StaleFile>, DistError> clean_stale_files(const std::filesystem::path& root,
                                                                   const std::vector<StaleFile>& stale,
                                                                   const std::set<Digest>& wanted,
                                                                   ProgressSink& progress) {
  std::vector<StaleFile> kept;
  progress.on_stage(Phase::cleaning(stale.size()));
  for (const auto& file : stale) {
    const auto full = root / file.path;
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // present.
    if (std::filesystem::exists(std::filesystem::symlink_status(full, ec))) {
      if (file.hash && wanted.contains(*file.hash)) {
        kept.push_back(file);
      } else if (auto rc = remove_file_force(full); rc && rc != std::errc::no_such_file_or_directory) {
        return std::unexpected(DistError::io(rc));
      }
    }
    // Reached for kept, removed and already missing files alike, so the reports add up to the
    // count given with the stage.
    progress.on_file_cleaned(file.path);
  }
  remove_empty_folders(root);
  return kept;
}

std::shared_ptr<MovedSources> moved_sources(const std::vector<StaleFile>& kept) {
  auto sources = std::make_shared<MovedSources>();
  for (const auto& file : kept) {
    // emplace does not overwrite: of two kept files with one content, the earlier in the list
    // stays the source. A file without a hash cannot be offered.
    if (file.hash) sources->by_hash.emplace(*file.hash, file.path);
  }
  return sources;
}

std::expected<void, DistError> remove_unmoved_sources(const std::filesystem::path& root,
                                                      const std::vector<StaleFile>& kept, MovedSources& moved) {
  for (const auto& file : kept) {
    bool was_moved;
    {
      // Held for the lookup only, not while the file is deleted.
      std::lock_guard lock(moved.m);
      was_moved = moved.moved.contains(file.path);
    }
    if (was_moved) continue;
    if (auto rc = remove_file_force(root / file.path); rc && rc != std::errc::no_such_file_or_directory) {
      return std::unexpected(DistError::io(rc));
    }
  }
  // A moved file may have left its folder empty.
  remove_empty_folders(root);
  return {};
}

}  // namespace kdist_core::update
