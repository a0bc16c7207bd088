#pragma once
// A named pipe planted where a reader expects a file, and a watch on work
// that might wait on it forever: past the deadline the pipe is opened for
// writing and closed again until the work ends, so a reader held in open()
// or read() gets its end of file and the test fails instead of hanging.

#include <chrono>
#include <filesystem>
#include <functional>

namespace test_support {

class PlantedFifo {
 public:
  // Creates the pipe and the folders above it.
  explicit PlantedFifo(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }

  // Runs `work` on a thread of its own; true when it ended before the deadline.
  bool finishes_within(const std::function<void()>& work,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
