// The connections under the transfers: TCP's own probes of a silent peer,
// which connection a transfer is on, and shutting down one that went silent
// or that no request uses.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include <boost/asio/post.hpp>
#include <curl/curl.h>

#include "http_engine.hpp"

namespace net::http {

namespace detail {

// TCP's own checks, on the connection itself: an idle connection is probed
// after `idle` and then every `idle`, and is given up, like data sent that
// stays unacknowledged, only after `unanswered` (the read limit): a link
// that is down for less keeps its connections and what they carry, and a
// peer that is gone (a reset answers the probe) is found at once.
void find_dead_peers(int fd, std::chrono::milliseconds idle, std::chrono::milliseconds unanswered) {
  const int on = 1;
  const int idle_s = std::max(1, static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(idle).count()));
  const int interval_s = idle_s;
  const auto unanswered_ms = static_cast<unsigned>(std::max<std::int64_t>(10'000, unanswered.count()));
  // The user time-out ends a connection whose probes go unanswered; the
  // count only keeps the probes going until then.
  const int probes = std::max(1, static_cast<int>(unanswered_ms / 1000 / static_cast<unsigned>(idle_s)) + 1);
  // Best effort: a system without one of these keeps its default.
  (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unanswered_ms, sizeof unanswered_ms);
}

// Over HTTP/2 other streams may share this transfer's connection: one of
// them that received data within the probe interval shows it alive, so only
// this stream ends.
bool Transfer::connection_alive_elsewhere() const {
  long mine = 0;
  if (curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &mine) != CURLE_OK || mine <= 0) return false;
  const auto recent =
      std::chrono::steady_clock::now() - pool->opts.probe_after.value_or(std::chrono::milliseconds(5000));
  for (const auto& [e, other] : pool->active) {
    if (other.get() == this || other->finished) continue;
    long theirs = 0;
    if (curl_easy_getinfo(e, CURLINFO_LOCAL_PORT, &theirs) != CURLE_OK || theirs != mine) continue;
    if (other->last_activity >= recent) return true;
  }
  return false;
}

// The socket of this transfer's connection, or -1. curl names a transfer's
// socket only once it is done; its two ends name it while it runs.
int Transfer::connection_fd() const {
  long local_port = 0;
  long remote_port = 0;
  char* local_ip = nullptr;
  char* remote_ip = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &local_port) != CURLE_OK || local_port <= 0 ||
      curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &remote_port) != CURLE_OK ||
      curl_easy_getinfo(easy, CURLINFO_LOCAL_IP, &local_ip) != CURLE_OK || local_ip == nullptr ||
      curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &remote_ip) != CURLE_OK || remote_ip == nullptr)
    return -1;
  const auto is = [](const sockaddr_storage& a, std::string_view ip, long port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
      const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
      return ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) != nullptr && ip == text &&
             ntohs(v4.sin_port) == port;
    }
    if (a.ss_family == AF_INET6) {
      const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
      return ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) != nullptr && ip == text &&
             ntohs(v6.sin6_port) == port;
    }
    return false;
  };
  for (const auto& [fd, socket] : pool->sockets) {
    if (!socket->owned || socket->closed) continue;
    sockaddr_storage mine{};
    sockaddr_storage peer{};
    socklen_t mine_len = sizeof mine;
    socklen_t peer_len = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mine_len) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0)
      continue;
    if (is(mine, local_ip, local_port) && is(peer, remote_ip, remote_port)) return fd;
  }
  return -1;
}

// A silent connection goes with the transfer that found it so: a retry
// would be multiplexed onto it again. Shut down, it fails every stream on it
// at once and is never reused; so it is left alone while another stream on
// it still receives data.
void Transfer::drop_connection() {
  if (connection_alive_elsewhere()) return;
  if (const int fd = connection_fd(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace detail

// Shut down, an idle connection frees the server's slot at once; curl finds
// it closed when it next looks and opens another in its place.
void Client::close_idle_connections() const {
  asio::post(pool_->strand, [weak = std::weak_ptr<detail::Pool>(pool_)] {
    auto pool = weak.lock();
    if (!pool) return;
    std::vector<long> busy;
    for (const auto& [easy, t] : pool->active) {
      long port = 0;
      if (curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &port) == CURLE_OK && port > 0) busy.push_back(port);
    }
    for (const auto& [fd, socket] : pool->sockets) {
      if (!socket->owned || socket->closed) continue;
      sockaddr_storage mine{};
      socklen_t len = sizeof mine;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &len) != 0) continue;
      long port = 0;
      if (mine.ss_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in&>(mine).sin_port);
      if (mine.ss_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6&>(mine).sin6_port);
      if (port > 0 && std::find(busy.begin(), busy.end(), port) == busy.end()) ::shutdown(fd, SHUT_RDWR);
    }
  });
}

}  // namespace net::http
