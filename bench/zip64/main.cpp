// Packs a folder holding one sparse file of 4 GiB and one byte, which needs
// ZIP64 sizes, lists the archive with zipinfo and reads it back with the
// archive inspection. Too slow for the test suite; run by hand.
//
//   bench-zip64 [work folder]   (default: the system's temporary folder)

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "kpm-core/archive.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace archive = kpm_core::archive;

// This is 4294967297, which would become 1 if cut to 32 bits. The ULL matters, because 4 << 30
// does not fit in a 32-bit int.
constexpr std::uint64_t big_size = (4ULL << 30) + 1;

// The command goes through a shell, so a program that cannot be found comes back as the shell's
// exit code 127. A shell that was killed, or could not be started as a child, gives -1.
int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) try {
  const stdfs::path root = argc > 1 ? stdfs::path(argv[1]) : stdfs::temp_directory_path();
  std::string pattern = (root / "bench-zip64-XXXXXX").string();
  // mkdtemp replaces the six X in place, so pattern has to be writable and names the new folder
  // only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const stdfs::path work(pattern);
  const stdfs::path folder = work / "pkg";
  stdfs::create_directories(folder);
  const stdfs::path big = folder / "big.bin";
  const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // ftruncate only sets the length. The hole reads as zeros and takes next to no disk space where
  // the file system supports sparse files. The test of fd comes first, so a failed open never
  // reaches ftruncate.
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(big_size)) != 0) {
    std::perror("sparse file");
    return 1;
  }
  ::close(fd);

  const stdfs::path zip = work / "big.zip";
  const auto started = std::chrono::steady_clock::now();
  // The clock covers write_zip alone; creating the input and checking the archive stay outside it.
  auto written = archive::write_zip(folder, zip, {});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  int status = 0;
  if (!written) {
    fmt::print(stderr, "bench-zip64: {}\n", written.error().message());
    status = 1;
  } else {
    fmt::print("packed {} bytes in {:.1f} s into {} bytes\n", big_size, seconds, stdfs::file_size(zip));
    const int listed = run(fmt::format("zipinfo -l '{}'", zip.string()));
    auto inspected = archive::inspect(zip, std::nullopt, false);
    // Set when an issue says the entry is too large. It only picks the wording printed below; the
    // exit status depends on zipinfo's code and on whether inspect gave a result at all.
    bool sized = false;
    if (inspected) {
      for (const auto& issue : inspected->issues) {
        fmt::print("inspection: {}\n", issue.text());
        sized = sized || issue.code == kpm_core::errors::IssueCode::entry_too_large;
      }
    }
    fmt::print("zipinfo exit {}; inspection {}\n", listed,
               !inspected ? inspected.error().message()
               : sized    ? std::string("read the 4 GiB + 1 size (refused as too large, as it must be)")
                          : std::string("read back"));
    if (listed != 0 || !inspected) status = 1;
  }
  std::error_code ec;
  // This overload reports through ec instead of throwing, so a failed removal does not change the
  // status.
  stdfs::remove_all(work, ec);
  return status;
} catch (const std::exception& e) {
  // The throwing std::filesystem calls above, such as file_size, end up here. The locals of main
  // are already destroyed in this handler, so it can use only e.
  std::fprintf(stderr, "bench-zip64: %s\n", e.what());
  return 1;
}
