/*
 * Reads, writes and compares whole files through raw POSIX descriptors, ending the process through
 * die when a system call fails. Opening goes through open_or_die and reading through read_some,
 * which joins partial reads, so callers can take a short count as the end of the file. Descriptors
 * are closed by hand, so code added between open and close must not return early.
 */
#include "bench-support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bench-support/measure.hpp"

namespace bench {

namespace {

int open_or_die(const std::filesystem::path& p, int flags) {
  const int fd = ::open(p.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) die("open " + p.string() + ": " + std::strerror(errno));
  return fd;
}

// Up to out.size() bytes; fewer only at the end of the file.
std::size_t read_some(int fd, std::span<std::uint8_t> out, const std::filesystem::path& p) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) die("read " + p.string() + ": " + std::strerror(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::vector<std::uint8_t> out;
  read_file(p, out);
  return out;
}

void read_file(const std::filesystem::path& p, std::vector<std::uint8_t>& out) {
  const int fd = open_or_die(p, O_RDONLY);
  struct stat st{};
  if (::fstat(fd, &st) != 0) die("stat " + p.string());
  // The size is taken once, so a file that shrinks before the read ends dies as a short read, and
  // bytes appended after fstat are left out.
  out.resize(static_cast<std::size_t>(st.st_size));
  if (read_some(fd, out, p) != out.size()) die("short read of " + p.string());
  ::close(fd);
}

void write_file(const std::filesystem::path& p, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(p.parent_path());
  const int fd = open_or_die(p, O_WRONLY | O_CREAT | O_TRUNC);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 1 << 20));
    if (n <= 0) die("write " + p.string() + ": " + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  // close can report a write error that write itself did not, so its result is checked here.
  if (::close(fd) != 0) die("close " + p.string());
}

bool same_content(const std::filesystem::path& a, const std::filesystem::path& b) {
  const int fa = open_or_die(a, O_RDONLY), fb = open_or_die(b, O_RDONLY);
  std::vector<std::uint8_t> ba(1 << 20), bb(1 << 20);
  bool same = true;
  for (;;) {
    const std::size_t na = read_some(fa, ba, a), nb = read_some(fb, bb, b);
    // Comparing the counts first keeps memcmp to bytes that both reads filled; the rest of a
    // buffer may still hold the block before.
    if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) {
      same = false;
      break;
    }
    // The counts are equal here, so a short block ends both files. When the size is an exact
    // multiple of 1 MiB, one more round reads 0 and 0 and stops.
    if (na < ba.size()) break;
  }
  ::close(fa);
  ::close(fb);
  return same;
}

}  // namespace bench
