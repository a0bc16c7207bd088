/*
 * Packs a folder of 65,536 files and reads the archive back in three ways, to prove that entry
 * counts beyond 16 bits survive. MemoryTempDir supplies the workspace, then the test writes the
 * files, packs them, has the unzip program test the result, inspects it and extracts it. It needs
 * unzip on the machine.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kpm-core/archive.hpp"
#include "test-support/command.hpp"
#include "test-support/files.hpp"
#include "test-support/temp_env.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace archive = kpm_core::archive;

// The files go to memory when the machine has a tmpfs: tens of thousands of
// small files on a busy disk take minutes.
class MemoryTempDir {
 public:
  MemoryTempDir() {
    std::error_code ec;
    // The error_code form gives false when the path is missing, where the other overload could
    // throw.
    const bool shm = stdfs::is_directory("/dev/shm", ec);
    const char* old = std::getenv("TMPDIR");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    if (old != nullptr) saved_ = old;
    if (shm) ::setenv("TMPDIR", "/dev/shm", 1);
    // The folder must be created while TMPDIR is redirected, so this stays between the setenv and
    // the restore.
    dir_.emplace();
    // An unset variable and an empty one are restored differently, which is why the saved value is
    // optional.
    if (saved_) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  const test_support::TempDir& operator*() const { return *dir_; }

 private:
  std::optional<std::string> saved_;
  // Optional so that it is built inside the constructor body; a plain member would be built before
  // TMPDIR is changed.
  std::optional<test_support::TempDir> dir_;
};

// One entry more than the 16-bit count of the classic end record holds.
TEST(Zip64, SixtyFiveThousandFiveHundredThirtySixEntries) {
  // Must stay a named variable: tmp refers to the folder it owns.
  const MemoryTempDir memory;
  const test_support::TempDir& tmp = *memory;
  const stdfs::path folder = tmp / "pkg";
  test_support::write_file(folder / "package.json",
                           R"({"name":"com.example.many","version":"1.0.0","displayName":"Many",)"
                           R"("description":"d","unity":"2022.3","author":{"name":"A"},"license":"MIT",)"
                           R"("kpmType":"template","type":"template"})");
  constexpr int files = 65'535;  // and package.json
  // Spreads the files over 256 folders, d000 to d255. The last starts at 255 * 256 = 65,280 and is
  // cut off at 65,534, so it holds 255 files.
  for (int folder_index = 0; folder_index * 256 < files; ++folder_index) {
    const stdfs::path dir = folder / "Data" / fmt::format("d{:03}", folder_index);
    stdfs::create_directories(dir);
    for (int i = folder_index * 256; i < std::min(files, (folder_index + 1) * 256); ++i) {
      const std::string name = (dir / fmt::format("f{:05}.txt", i)).string();
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      // Each file holds its own index, so content can be matched to name after extraction.
      const std::string text = std::to_string(i);
      ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(fd);
    }
  }

  auto packed = archive::pack(folder, tmp / "out");
  ASSERT_TRUE(packed) << packed.error().message();
  // A second, independent reader: unzip -t checks every entry against its stored checksum.
  auto tested = test_support::run_command({"unzip", "-tq", packed->path.string()});
  EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
  EXPECT_THAT(tested.out, testing::HasSubstr("No errors detected"));

  auto inspected = archive::inspect(packed->path, archive::Expected{"com.example.many", "1.0.0"}, true);
  ASSERT_TRUE(inspected) << inspected.error().message();
  // The message after << is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(inspected->issues.empty()) << inspected->issues.front().text();

  const stdfs::path extracted = tmp / "extracted";
  auto written = archive::extract(packed->path, extracted);
  ASSERT_TRUE(written) << written.error().message();
  int count = 0;
  for (const auto& entry : stdfs::recursive_directory_iterator(extracted)) count += entry.is_regular_file() ? 1 : 0;
  // A count cut to 16 bits would be 0 here, since 65,536 wraps around exactly.
  EXPECT_EQ(count, files + 1);
  // The last file written and then the first, to check both ends of the range.
  EXPECT_EQ(test_support::read_file(extracted / "Data" / "d255" / "f65534.txt"), "65534");
  EXPECT_EQ(test_support::read_file(extracted / "Data" / "d000" / "f00000.txt"), "0");
}

}  // namespace
