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
  // `piece(i)` runs once for each index made available, on the owner or a
  // helper, several at a time; it must not throw.
  explicit SharedWork(std::function<void(std::size_t)> piece);
  // Finishes, as finish() does.
  ~SharedWork();
  SharedWork(const SharedWork&) = delete;
  SharedWork& operator=(const SharedWork&) = delete;

  // Makes the next `count` indexes available, in order.
  void add(std::size_t count);
  // Runs one available index on the calling thread; false when none is left.
  bool run_one();
  // Runs what is left on the calling thread and waits for the pieces
  // helpers have started. After it, no piece runs any more.
  void finish();

  struct Batch;

 private:
  std::shared_ptr<Batch> batch_;
};

}  // namespace kdist_core::update
