/*
 * Creates a named pipe where the code under test expects a file, and tells whether that code
 * finishes in time or hangs on it. Work that hangs is released afterwards, so the test itself can
 * go on.
 */
#include "test-support/planted_fifo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace test_support {

PlantedFifo::PlantedFifo(std::filesystem::path path) : path_(std::move(path)) {
  std::filesystem::create_directories(path_.parent_path());
  if (::mkfifo(path_.c_str(), 0600) != 0)
    throw std::system_error(errno, std::generic_category(), "mkfifo " + path_.string());
}

// Returns only after the work has ended, even past the deadline; the verdict is taken before any
// release. An exception thrown by the work comes out of `done.get()`, after the thread is joined.
bool PlantedFifo::finishes_within(const std::function<void()>& work, std::chrono::milliseconds deadline) const {
  std::packaged_task<void()> task(work);
  auto done = task.get_future();
  std::thread runner(std::move(task));
  const bool in_time = done.wait_for(deadline) == std::future_status::ready;
  // A writer that comes and goes releases a reader held in open() or read().
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    // Without a reader, a non-blocking open for writing fails at once, so this loop cannot hang
    // itself.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  runner.join();
  done.get();
  return in_time;
}

}  // namespace test_support
