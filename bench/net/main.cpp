// bench-net: 64 concurrent downloads of 4 MiB bodies from a loopback server, through the
// net client on a few threads, next to the curl tool fetching the same bodies in parallel.
//
// Usage: bench-net [rounds] [threads]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <httplib.h>

#include "net/http.hpp"

namespace asio = boost::asio;

namespace {

constexpr int downloads = 64;
constexpr std::size_t body_size = 4 << 20;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Starts all downloads on the pool at once and blocks the calling thread until each future is
// ready. The coroutines hold references to client and url, so both must outlive them.
double run_client(net::http::Client& client, asio::thread_pool& pool, const std::string& url) {
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::future<std::size_t>> all;
  all.reserve(downloads);
  for (int i = 0; i < downloads; ++i) {
    all.push_back(asio::co_spawn(
        pool,
        [&]() -> asio::awaitable<std::size_t> {
          net::http::Request req{.url = url};
          auto r = co_await client.send(req);
          // A failed request counts as 0 bytes, which the size check below reports as short.
          if (!r) co_return 0;
          std::size_t n = 0;
          for (;;) {
            auto c = co_await r->next_chunk();
            // An error and the end of the body both leave the loop; the byte total tells them
            // apart.
            if (!c || !*c) break;
            n += (*c)->size();
          }
          co_return n;
        },
        asio::use_future));
  }
  for (auto& f : all) {
    if (f.get() != body_size) {
      fmt::print(stderr, "bench-net: a download came back short\n");
      std::exit(1);
    }
  }
  return seconds_since(t0);
}

// The time includes starting the shell and the curl processes. With --fail an HTTP error makes
// curl exit nonzero, and xargs, last in the pipe, passes a failure on to std::system.
double run_curl(const std::string& url) {
  // One curl process per body, all at once: curl's own --parallel mode stalls for seconds
  // against this server, which would flatter us.
  std::string cmd =
      fmt::format("seq {} | xargs -P {} -I{{}} curl --silent --fail -o /dev/null {}", downloads, downloads, url);
  auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) {
    fmt::print(stderr, "bench-net: curl failed\n");
    std::exit(1);
  }
  return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) try {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  int threads = argc > 2 ? std::atoi(argv[2]) : 4;

  std::string blob(body_size, 'x');
  httplib::Server svr;
  // A connection holds a server worker while it is served, so the pool exceeds the 64 downloads
  // and none queues for a thread.
  svr.new_task_queue = [] { return new httplib::ThreadPool(downloads + 8); };
  svr.Get("/blob",
          [&](const httplib::Request&, httplib::Response& res) { res.set_content(blob, "application/octet-stream"); });
  // Binding before the thread starts makes the port known for the URL.
  int port = svr.bind_to_any_port("127.0.0.1");
  std::thread server([&] { svr.listen_after_bind(); });
  std::string url = fmt::format("http://127.0.0.1:{}/blob", port);

  asio::thread_pool pool(static_cast<std::size_t>(threads));
  auto client = net::http::Client::create(pool.get_executor(), {});
  if (!client) return 1;

  double best_net = 1e9, best_curl = 1e9;
  for (int i = 0; i < rounds; ++i) {
    // Both sides run in each round, so a change in machine load is likely to touch both, and the
    // fastest round of each is kept.
    best_net = std::min(best_net, run_client(*client, pool, url));
    best_curl = std::min(best_curl, run_curl(url));
  }
  // 64 bodies of 4 MiB make 256 MiB, so a best time of 0.5 s prints 512 MiB/s.
  const double mib = downloads * double(body_size) / (1 << 20);
  fmt::print("bench-net: {} x {} MiB over loopback, best of {} rounds, net on {} threads\n", downloads, body_size >> 20,
             rounds, threads);
  fmt::print("  net client: {:8.1f} MiB/s ({:.3f} s)\n", mib / best_net, best_net);
  fmt::print("  curl tool:  {:8.1f} MiB/s ({:.3f} s)\n", mib / best_curl, best_curl);
  // Both move the same bytes, so the inverted times give the throughput ratio: 1.0 s for curl and
  // 0.5 s for net print 2.00, and above 1 the net client is faster.
  fmt::print("  ratio net/curl: {:.2f}\n", best_curl / best_net);

  // stop() makes listen_after_bind() return; without it join() would wait forever.
  svr.stop();
  server.join();
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench-net: %s\n", e.what());
  return 1;
}
