// bench-archive: package archives over a loopback server.
//
//   bench-archive download [MiB]   download_archive of a MiB-sized archive (default
//                                  1024), next to `curl -s -o F URL && sha256sum F`
//                                  on the same server; prints both throughputs.
//   bench-archive upload [MiB]     one single-request publish upload of the same size;
//                                  prints the peak memory of this process (the server
//                                  runs in a child process and discards the body).

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <httplib.h>
#include <sodium.h>

#include "kpm-core/archive_download.hpp"
#include "kpm-core/download.hpp"
#include "kpm-core/publish.hpp"
#include "kpm-core/registry.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace stdfs = std::filesystem;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Deterministic, poorly compressible bytes.
void fill(std::string& s) {
  // The xorshift state must start non-zero, because from zero it would yield nothing but zeros.
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (std::size_t i = 0; i < s.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The inner bound also covers a length that is not a multiple of 8: the last word is cut
    // short.
    for (std::size_t k = 0; k < 8 && i + k < s.size(); ++k) s[i + k] = static_cast<char>(x >> (8 * k));
  }
}

// Starts a server in a child process on a free port; returns (pid, port).
template <class Setup>
std::pair<pid_t, int> serve(Setup setup) {
  // The pipe carries the port from child to parent. The child writes it only after binding, and
  // the parent's read blocks until then.
  int fds[2];
  if (::pipe(fds) != 0) std::exit(1);
  // Both callers fork before they create their Runtime, so its threads do not exist yet; a forked
  // child keeps only the thread that called fork.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    httplib::Server server;
    setup(server);
    const int port = server.bind_to_any_port("127.0.0.1");
    (void)!::write(fds[1], &port, sizeof port);
    server.listen_after_bind();
    // Leaves without running destructors or flushing stdio buffers inherited from the parent,
    // which would otherwise be printed twice.
    std::_Exit(0);
  }
  ::close(fds[1]);
  int port = 0;
  (void)!::read(fds[0], &port, sizeof port);
  ::close(fds[0]);
  return {pid, port};
}

// The child serves until it is signalled; waiting for it afterwards reaps it, so no zombie process
// is left.
void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// Runs both clients one after the other against the same child server, and stops that server
// before any result is printed.
int download(std::size_t mib) {
  std::string archive(mib << 20, '\0');
  fill(archive);
  const std::string digest = kpm_core::registry::sha256_hex(archive);
  // Capturing by reference works across the fork: the child has its own copy-on-write view of the
  // archive, and it exits inside serve, so the string outlives every request.
  auto [pid, port] = serve([&](httplib::Server& s) {
    s.Get("/a.zip", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(archive.size(), "application/zip",
                               [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // Sends at most 1 MiB per call; the server calls again with a
                                 // later offset until the declared size has been sent.
                                 sink.write(archive.data() + offset, std::min<std::size_t>(length, 1 << 20));
                                 return true;
                               });
    });
  });
  const std::string url = fmt::format("http://127.0.0.1:{}/a.zip", port);
  const stdfs::path dir = stdfs::temp_directory_path() / fmt::format("bench-archive-{}", ::getpid());
  stdfs::create_directories(dir);

  runtime::Runtime rt(2);
  auto client = kpm_core::download::http_client(rt.executor());
  kpm_core::download::ArchiveDownload d;
  d.url = url;
  d.expected_sha256 = digest;
  d.expected_size = archive.size();
  d.destination = dir / "kpm.part";
  auto t0 = std::chrono::steady_clock::now();
  auto got = rt.block_on(kpm_core::download::download_archive(*client, rt, d));
  const double ours = seconds_since(t0);
  if (!got) {
    fmt::print(stderr, "download failed: {}\n", got.error().message());
    stop(pid);
    return 1;
  }

  // The shell starts sha256sum only after curl succeeds, so the measured time is the sum of both
  // steps and a non-zero status means either one failed.
  const std::string curl = fmt::format("curl -s -o '{}' '{}' && sha256sum '{}' > /dev/null",
                                       (dir / "curl.zip").string(), url, (dir / "curl.zip").string());
  t0 = std::chrono::steady_clock::now();
  const int rc = std::system(curl.c_str());
  const double theirs = seconds_since(t0);
  stop(pid);
  stdfs::remove_all(dir);
  if (rc != 0) {
    fmt::print(stderr, "curl failed\n");
    return 1;
  }
  // Decimal megabytes, so the default 1024 MiB is printed as 1074 MB.
  const double mb = static_cast<double>(archive.size()) / 1e6;
  fmt::print("download_archive: {:.0f} MB in {:.2f} s = {:.0f} MB/s\n", mb, ours, mb / ours);
  fmt::print("curl + sha256sum: {:.0f} MB in {:.2f} s = {:.0f} MB/s\n", mb, theirs, mb / theirs);
  // Both sides moved the same bytes, so the inverted time ratio is the throughput ratio: 2.0 s for
  // ours against 1.8 s for curl gives 0.90.
  fmt::print("ratio (ours / curl): {:.2f} (target at least 0.8)\n", theirs / ours);
  return 0;
}

// Linux reports ru_maxrss in KiB. It is a high-water mark that never falls, and RUSAGE_SELF leaves
// out the server's child process.
long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int upload(std::size_t mib) {
  const stdfs::path dir = stdfs::temp_directory_path() / fmt::format("bench-archive-up-{}", ::getpid());
  stdfs::create_directories(dir);
  {
    std::ofstream out(dir / "a.zip", std::ios::binary);
    std::string block(1 << 20, '\0');
    // One 1 MiB block is written repeatedly, so making the file does not raise the peak by the
    // size of the archive. The enclosing scope closes the stream, which flushes it before the
    // upload reads the file.
    fill(block);
    for (std::size_t i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  auto [pid, port] = serve([](httplib::Server& s) {
    s.Put("/up", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
      reader([](const char*, std::size_t) { return true; });  // discarded as it comes
      res.set_header("ETag", "\"e\"");
    });
  });
  // Read before the runtime and client exist, so the difference from the final peak includes their
  // memory as well as the upload's.
  const long before = peak_kib();
  runtime::Runtime rt(2);
  auto client = kpm_core::download::http_client(rt.executor());
  // Widened before the shift, so the byte count is computed in 64 bits.
  const std::uint64_t size = static_cast<std::uint64_t>(mib) << 20;
  auto t0 = std::chrono::steady_clock::now();
  auto put = rt.block_on(kpm_core::registry::put_with_retry(*client, runtime::SystemClock::instance(),
                                                            fmt::format("http://127.0.0.1:{}/up", port),
                                                            {dir / "a.zip", 0, size}, {}));
  const double spent = seconds_since(t0);
  stop(pid);
  stdfs::remove_all(dir);
  if (!put) {
    fmt::print(stderr, "upload failed: {}\n", put.error().message());
    return 1;
  }
  fmt::print("single upload of {} MiB in {:.2f} s; peak memory {} MiB (before the upload {} MiB; limit 64 MiB)\n", mib,
             spent, peak_kib() / 1024, before / 1024);
  return 0;
}

}  // namespace

// The function-level try turns an exception from either mode, such as a filesystem error, into a
// message and exit status 1.
int main(int argc, char** argv) try {
  const std::string mode = argc > 1 ? argv[1] : "download";
  const std::size_t mib = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 1024;
  // libsodium must be initialised before its other functions are used. It returns 1 when that was
  // already done, so only a negative result is a failure.
  if (sodium_init() < 0) return 1;
  if (mode == "download") return download(mib);
  if (mode == "upload") return upload(mib);
  fmt::print(stderr, "usage: bench-archive download|upload [MiB]\n");
  return 2;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench-archive: %s\n", e.what());
  return 1;
}
