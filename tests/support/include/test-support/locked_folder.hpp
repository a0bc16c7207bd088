#pragma once
// A folder in which no entry can be created, renamed or removed for the life
// of the object, also for root: the immutable attribute where the file system
// has it, otherwise (when not root) the owner's write bit taken away. Files
// inside stay readable, so a test can have reads succeed and writes fail.

#include <filesystem>

namespace test_support {

class LockedFolder {
 public:
  explicit LockedFolder(std::filesystem::path folder);
  ~LockedFolder();
  LockedFolder(const LockedFolder&) = delete;
  LockedFolder& operator=(const LockedFolder&) = delete;

  // False when neither way works here (the test should skip).
  bool locked() const { return how_ != How::None; }

 private:
  enum class How { None, Immutable, Mode };
  std::filesystem::path folder_;
  How how_ = How::None;
};

}  // namespace test_support
