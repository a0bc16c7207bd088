/*
 * Decides whether a failed request is worth another try and how long to wait before it. The
 * predicates judge a status or an error; the wait policies build on Backoff, whose doubling,
 * jittered steps they combine with the seconds a server asked for. BoundedRetries spends a step on
 * every try, while PatientRetries spends one of its limited steps just when the server named no
 * wait. An empty wait means that the tries are used up.
 */
#include "net/retry.hpp"

#include <algorithm>
#include <limits>

#include <base/ascii.hpp>
#include <base/number.hpp>
#include <logging/logging.hpp>

namespace net::http {

bool retryable_status(int status) noexcept { return status == 429 || (status >= 500 && status <= 599); }

bool unsent(const Error& error) noexcept { return error.reach() != Reach::reached; }

// The reach is looked at before the kind: a connect error whose reach is refused is retried, one
// whose reach is reached is not.
bool retryable_error(const Error& error) noexcept {
  // A machine that is offline for a moment, or a server coming up, is met by
  // a later try as a busy one is.
  if (unsent(error)) return true;
  switch (error.kind()) {
    case ErrorKind::timeout:
    case ErrorKind::stall:
    case ErrorKind::http_protocol:
    case ErrorKind::closed:
    case ErrorKind::io: return true;
    // Refused by this process (the loopback guard) or with no known cause.
    case ErrorKind::connect:
    case ErrorKind::connect_timeout:
    case ErrorKind::invalid_url:
    case ErrorKind::invalid_request:
    case ErrorKind::tls:
    case ErrorKind::cancelled:
    case ErrorKind::too_many_redirects:
    case ErrorKind::handshake_refused: return false;
  }
  return false;
}

std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
  return base::parse_unsigned<std::uint64_t>(value, base::Plus::allowed);
}

std::optional<std::uint64_t> retry_after(const Headers& headers) {
  // The first such header decides, even when its value does not parse as a number.
  for (const auto& h : headers)
    if (base::iequals(h.name, "retry-after")) return parse_retry_after(h.value);
  return std::nullopt;
}

void log_retry_success(std::string_view target, std::string_view url, std::uint32_t tries,
                       std::string_view last_error) {
  const std::string_view shown = url.substr(0, url.find('?'));
  LOG_INFO(target, "answered after a retry", {{"url", shown}, {"tries", tries}, {"last_error", last_error}});
}

Backoff::Backoff(std::chrono::milliseconds base, std::uint32_t steps)
    : delay_(base), left_(steps), rng_(std::random_device{}()) {}

std::optional<std::chrono::nanoseconds> Backoff::next() {
  if (left_ == 0) return std::nullopt;
  --left_;
  // The cap applies before the jitter. With a base of 1 s the waits fall in 1 to 2 s, then 2 to 4
  // s, and from the sixth on in 30 to 60 s.
  const auto d = std::min<std::chrono::nanoseconds>(delay_, std::chrono::seconds(30));
  delay_ = std::min<std::chrono::nanoseconds>(delay_ * 2, std::chrono::seconds(30));
  const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
  return d + std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(d.count()) * u));
}

RetryAfterFloor::RetryAfterFloor(std::chrono::milliseconds base)
    : steps_(base, std::numeric_limits<std::uint32_t>::max()), step_(base) {}

std::chrono::nanoseconds RetryAfterFloor::next(std::chrono::nanoseconds asked) {
  // A wait of at least the current step is taken as asked and leaves the step alone. With a base
  // of 1 s, asking for 0 gives 1 to 2 s and raises the step to 2 s, so asking for 1 s next gives 2
  // to 4 s.
  if (asked >= step_) return asked;
  step_ = std::min<std::chrono::nanoseconds>(step_ * 2, std::chrono::seconds(30));
  return std::max(asked, steps_.next().value_or(step_));
}

namespace {

std::chrono::nanoseconds asked_wait(std::uint64_t seconds, std::chrono::seconds longest) {
  // Clamped while still unsigned, so a huge number cannot turn negative in the cast.
  const auto most = static_cast<std::uint64_t>(longest.count());
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, most)));
}

}  // namespace

BoundedRetries::BoundedRetries(RetryCounts counts)
    : backoff_(counts.base, counts.steps), longest_(counts.longest_retry_after) {}

std::optional<std::chrono::nanoseconds> BoundedRetries::next(std::optional<std::uint64_t> retry_after_seconds) {
  // Drawn first, so a wait named by the server uses up a step too and cannot keep the tries going
  // for ever.
  auto step = backoff_.next();
  if (!step || !retry_after_seconds) return step;
  return std::max(asked_wait(*retry_after_seconds, longest_), *step);
}

PatientRetries::PatientRetries(RetryCounts counts)
    : backoff_(counts.base, counts.steps), floor_(counts.base), longest_(counts.longest_retry_after) {}

std::optional<std::chrono::nanoseconds> PatientRetries::next(std::optional<std::uint64_t> retry_after_seconds) {
  // "At once" from a server that is refusing is not taken literally.
  if (retry_after_seconds) return floor_.next(asked_wait(*retry_after_seconds, longest_));
  return backoff_.next();
}

}  // namespace net::http
