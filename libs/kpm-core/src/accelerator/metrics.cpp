/*
 * Turns the text of a metrics page into agent counters, and tests whether a TCP endpoint accepts
 * connections. metrics_from_answer filters on the status and a marker string before parse_metrics
 * sums the samples line by line. Both public probes only build an address and leave the timed
 * connect to probe_address. Nothing is kept between calls.
 */
#include "kpm-core/accelerator/metrics.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

#include <base/ascii.hpp>
#include <base/number.hpp>
#include <platform/unique_fd.hpp>

namespace kpm_core::accelerator {

namespace {

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// The subtraction can't wrap, whereas testing a + b would come too late. With a = u64_max - 1 and
// b = 5, a is above u64_max - 5, so the result is u64_max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > u64_max - b ? u64_max : a + b; }

// A sample value as a count: negative and NaN give 0, fractions are cut, 2^64 and above saturate.
std::optional<std::uint64_t> sample_count(std::string_view text) {
  // from_chars takes no leading plus, so it is removed here. "+-5" would then pass as -5, hence
  // the second test.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double v = 0;
  const char* end = text.data() + text.size();
  // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): `end` bounds the read
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  // The whole text has to be a number, so "12abc" is refused. An out-of-range number still has ptr
  // at its end and goes on to the next test.
  if (ptr != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Beyond a double: a negative or vanishing value counts 0, a huge one saturates.
    const auto e = text.find_first_of("eE");
    // from_chars leaves v untouched when out of range, so the text itself decides: "1e999" gives
    // u64_max, while "1e-999" and "-1e999" give 0.
    const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    return text.front() == '-' || tiny ? 0 : u64_max;
  }
  if (ec != std::errc{}) return std::nullopt;
  if (std::isnan(v) || v <= 0) return 0;
  // 2^64 is exact as a double, while u64_max is not. Converting a value this large to an integer
  // is undefined, so it has to be caught before the cast; infinity ends here too.
  if (v >= 18446744073709551616.0) return u64_max;
  return static_cast<std::uint64_t>(v);
}

}  // namespace

AgentMetrics parse_metrics(std::string_view text) {
  AgentMetrics m;
  struct Counter {
    std::string_view name;
    std::uint64_t AgentMetrics::* field;
  };
  static constexpr Counter counters[] = {
      {"uta_agent_protobuf_cache_hits", &AgentMetrics::hits},
      {"uta_agent_protobuf_cache_misses", &AgentMetrics::misses},
      {"uta_agent_protobuf_cache_bytes_in", &AgentMetrics::bytes_in},
      {"uta_agent_protobuf_cache_bytes_out", &AgentMetrics::bytes_out},
      {"uta_agent_protobuf_connects", &AgentMetrics::connects},
      {"uta_agent_cache_files_evicted_unscheduled", &AgentMetrics::evicted_files},
      {"uta_agent_cache_bytes_evicted_unscheduled", &AgentMetrics::evicted_bytes},
  };
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::trim(line);
    if (line.empty() || line.front() == '#') continue;
    // Splitting at the last space keeps spaces inside label values with the name:
    // `uta_agent_protobuf_connects{a="b c"} 7` gives the count 7, and the name once the labels are
    // cut at the brace.
    auto space = line.rfind(' ');
    if (space == std::string_view::npos) continue;
    std::string_view name = line.substr(0, space);
    name = base::trim(name.substr(0, name.find('{')));
    auto count = sample_count(base::trim(line.substr(space + 1)));
    if (!count) continue;
    for (const auto& c : counters) {
      // Samples that differ only in their labels add up: 3 and 4 under one name give 7.
      if (c.name == name) m.*(c.field) = saturating_add(m.*(c.field), *count);
    }
  }
  return m;
}

std::optional<AgentMetrics> metrics_from_answer(int http_status, std::string_view body) {
  if (http_status < 200 || http_status > 299) return std::nullopt;
  // A successful page without this marker gives no metrics, rather than a set of zero counters
  // that would look like an idle agent.
  if (body.find("uta_agent_") == std::string_view::npos) return std::nullopt;
  return parse_metrics(body);
}

std::string local_address(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

std::string dashboard_url(std::uint16_t http_port) {
  return "http://127.0.0.1:" + std::to_string(http_port) + "/dashboard";
}

namespace {

bool probe_address(const sockaddr* addr, socklen_t addr_len, std::chrono::milliseconds time_out) {
  // Non-blocking, so that connect returns at once and poll can bound the wait.
  platform::UniqueFd fd(::socket(addr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  if (::connect(fd.get(), addr, addr_len) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd p{fd.get(), POLLOUT, 0};
  int n = 0;
  do {
    // poll waits forever on a negative time, so a negative time_out is raised to 0. A wait broken
    // by a signal is started again.
    n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, time_out.count())));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  int err = 0;
  socklen_t len = sizeof err;
  // A refused connection also makes the socket writable, so poll alone proves nothing; SO_ERROR
  // holds the result of the connect.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
  return err == 0;
}

}  // namespace

bool probe_port(std::uint16_t port, std::chrono::milliseconds time_out) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return probe_address(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, time_out);
}

bool probe_endpoint(std::string_view endpoint, std::chrono::milliseconds time_out) {
  // The last colon is the separator, so a host may contain colons itself.
  const auto colon = endpoint.rfind(':');
  if (colon == std::string_view::npos) return false;
  const auto port = base::parse_unsigned<std::uint16_t>(endpoint.substr(colon + 1), base::Plus::allowed);
  if (!port) return false;
  const std::string host(endpoint.substr(0, colon));
  const std::string service = std::to_string(*port);
  addrinfo hints{};
  // One socket type keeps getaddrinfo from listing an address once per type. The zeroed family
  // admits both IPv4 and IPv6.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) return false;
  // Tries the first address found. The list owns that address, so it is freed only after the
  // probe; time_out bounds the connect, not the lookup before it.
  const bool answered = probe_address(found->ai_addr, found->ai_addrlen, time_out);
  ::freeaddrinfo(found);
  return answered;
}

}  // namespace kpm_core::accelerator
