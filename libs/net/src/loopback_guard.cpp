/*
 * Decides, one host at a time, whether a connection may be made: until the process-wide flag is
 * set everything passes, afterwards only loopback names and addresses do, and nothing here clears
 * the flag again.
 */
#include "net/loopback_guard.hpp"

#include <arpa/inet.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include <base/ascii.hpp>

namespace net {
namespace {

std::atomic<bool> guarded = false;
std::mutex callback_mutex;
std::shared_ptr<const std::function<void(const std::string&)>> callback;

}  // namespace

void restrict_to_loopback(std::function<void(const std::string& host)> on_refused) {
  {
    std::lock_guard lock(callback_mutex);
    callback = std::make_shared<const std::function<void(const std::string&)>>(std::move(on_refused));
  }
  // Set after the callback is stored, so a thread that sees the flag finds the callback too.
  guarded = true;
}

bool is_loopback_host(std::string_view host) {
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string h = base::to_lower(host);
  if (h == "localhost" || h == "localhost.") return true;
  // Only the strict dotted form: a resolver reads "127.1" or "0x7f.1" too, and
  // a guard that refuses them costs nothing.
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

std::optional<Error> refuse_outside_loopback(std::string_view host) {
  if (!guarded.load() || is_loopback_host(host)) return std::nullopt;
  std::shared_ptr<const std::function<void(const std::string&)>> fn;
  {
    // Copied under the lock and called outside it, so the callback may itself call
    // restrict_to_loopback without a deadlock.
    std::lock_guard lock(callback_mutex);
    fn = callback;
  }
  if (fn && *fn) (*fn)(std::string(host));
  return Error(ErrorKind::connect, fmt::format("refused to connect to {} outside the loopback range", host));
}

}  // namespace net
