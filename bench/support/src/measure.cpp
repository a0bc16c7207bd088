/*
 * Supplies what benchmark programs need around the measured work: a fatal exit, elapsed time,
 * running outside tools, filling the page cache and printing a result line. The failures it checks
 * for end the process through die, so callers have no error to handle. To measure from the page
 * cache, a caller runs start_from_cached before it takes its start time and passes the elapsed
 * seconds to report.
 */
#include "bench-support/measure.hpp"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

extern char** environ;

namespace bench {

// std::exit flushes stdio and runs static destructors but does not unwind the stack, so the
// callers' locals are not destroyed.
void die(std::string_view what) {
  fmt::print(stderr, "{}: {}\n", program_invocation_short_name, what);
  std::exit(1);
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void run_tool(const std::vector<std::string>& args, bool keep_output) {
  // The pointers lead into args, which must stay unchanged until the spawn and hold at least the
  // program name.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // This redirects descriptor 1 in the child only. Its standard error stays connected, so a tool's
  // complaints still show.
  if (!keep_output) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself and looks up a name without a slash in PATH.
  const int spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (spawned != 0) die("cannot start " + args[0]);
  int status = 0;
  // A child killed by a signal fails WIFEXITED and so counts as failed, like one with a nonzero
  // exit code.
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    die(args[0] + (args.size() > 1 ? " " + args[1] : "") + " failed");
  }
}

void fetch_with_aria2(const std::string& list, const std::string& out) {
  std::vector<std::string> args = {"aria2c",
                                   "-x16",
                                   "-j16",
                                   "-i",
                                   list,
                                   "-d",
                                   out,
                                   "-q",
                                   "--allow-overwrite=true",
                                   "--auto-file-renaming=false",
                                   "--file-allocation=none",
                                   "--summary-interval=0"};
  // The far CDN's certificate, trusted as our own client trusts it.
  if (const char* ca = std::getenv("SSL_CERT_FILE")) args.push_back(std::string("--ca-certificate=") + ca);
  run_tool(args);
}

void settle_disk() { ::sync(); }

void start_from_cached(const std::vector<std::filesystem::path>& inputs) {
  // Dirty pages go out first, so their writeback does not fall into the run measured next.
  settle_disk();
  std::vector<char> piece(std::size_t{1} << 20);
  for (const auto& p : inputs) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) die("open " + p.string());
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The data is thrown away, as reading alone fills the cache. A read interrupted by a signal
    // gives -1, which is not 0, so the loop simply reads again.
    for (ssize_t n; (n = ::read(fd, piece.data(), piece.size())) != 0;) {
      if (n < 0 && errno != EINTR) die("read " + p.string());
    }
    ::close(fd);
  }
}

void report(std::string_view comparison, std::string_view side, double seconds) {
  fmt::print("result {} {} {:.4f}\n", comparison, side, seconds);
  // Standard output is fully buffered when it is a pipe or a file; the flush hands the line over
  // at once.
  std::fflush(stdout);
}

}  // namespace bench
