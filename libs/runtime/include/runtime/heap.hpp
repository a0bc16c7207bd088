#pragma once

namespace runtime {

// Keeps the process to one malloc arena. With one arena per thread, the
// multi-MiB buffers a download frees on one pool thread are not reused by
// the next thread that asks, so resident memory grows and fresh pages keep
// faulting in; measured, one arena also installed faster than two (the
// per-thread caches take the small allocations). Call first in main, before
// any thread starts.
void share_heap_arenas() noexcept;

}  // namespace runtime
