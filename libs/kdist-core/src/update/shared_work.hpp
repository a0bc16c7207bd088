#pragma once

#include <cstddef>
#include <functional>
#include <memory>

// Work on the pieces of one large file that idle helper threads share with
// the thread that owns it: hashing a file's chunks, or a patch output's
// pieces as they are written. The owner takes pieces too, and takes every
// piece no helper has started when it finishes, so it never waits for a
// helper to become free; a helper only ever speeds it up. The helpers are
// one process-wide set, one fewer than the processors this process may use.
namespace kdist_core::update {

class SharedWork {
 public:
  static constexpr std::size_t kAnyHelpers = static_cast<std::size_t>(-1);

  // `piece(i)` runs once for each index made available, on the owner or a
  // helper, several at a time; it must not throw. At most `max_helpers`
  // helpers work on it at once, so that work which only has to keep pace
  // with its owner leaves the other helpers, and the processors, free.
  explicit SharedWork(std::function<void(std::size_t)> piece, std::size_t max_helpers = kAnyHelpers);
  // Finishes, as finish() does.
  ~SharedWork();
  SharedWork(const SharedWork&) = delete;
  SharedWork& operator=(const SharedWork&) = delete;

  // Makes the next `count` indexes available, in order.
  void add(std::size_t count);
  // Runs one available index on the calling thread; false when none is left.
  bool run_one();
  // Runs available indexes on the calling thread while more than `backlog`
  // wait for a helper: when the helpers are busy elsewhere or preempted,
  // the owner keeps up instead of finding all of it left at the end.
  void keep_within(std::size_t backlog);
  // Runs what is left on the calling thread and waits for the pieces
  // helpers have started. After it, no piece runs any more.
  void finish();

  struct Batch;

 private:
  std::shared_ptr<Batch> batch_;
};

}  // namespace kdist_core::update
