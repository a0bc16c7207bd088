#pragma once
// Hand-overs through a library the thread checker cannot see into: GLib's
// main-context queue orders the posting thread and the loop with atomics
// built without it. The poster marks what it hands over and the loop marks
// taking it, so what the poster wrote before is ordered with what the loop
// reads. Nothing outside a ThreadSanitizer build.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);  // NOLINT(bugprone-reserved-identifier)
extern "C" void __tsan_release(void* addr);  // NOLINT(bugprone-reserved-identifier)
#endif

namespace shell {

inline void handed_over([[maybe_unused]] void* what) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(what);
#endif
}

inline void taken_over([[maybe_unused]] void* what) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(what);
#endif
}

}  // namespace shell
