/*
 * Turns the ends of HTTP requests and direct reports into one online/offline status and emits it
 * through the event sink. A request's end comes through the observer to request_ended(), the free
 * report functions call reached(), unreached() or throttled(), and all of them end in set(), which
 * decides whether anything is sent. Both ways go through a process-wide slot, so they reach nobody
 * until install() has run. The slot's lock is taken first and the state's own lock second.
 */
#include "core/connectivity.hpp"

#include <algorithm>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "core/event_sink.hpp"
#include "logging/logging.hpp"
#include "net/error.hpp"
#include "net/request_observer.hpp"
#include "net/status.hpp"

namespace orvane::core {

namespace {

constexpr std::string_view connectivity_log = "orvane_launcher::connectivity";

// The installed state; reports lock this before the state's own lock.
struct Installed {
  std::mutex mutex;
  Connectivity* current = nullptr;
};

Installed& installed() {
  static Installed slot;
  return slot;
}

// The launcher's own servers. A package repository, a local tool or the
// self-update feed not answering says nothing of the connection the player
// has: their failures are their callers' to word.
bool counts(std::string_view server_noun) { return server_noun == "service" || server_noun == "CDN"; }

}  // namespace

// unreached_text() has the first say; the error's kind counts only when that gives no words. Kinds
// outside the list yield nothing, which request_ended() takes as no change of state.
std::optional<std::string> unreached_words(const net::Error& error, std::string_view server_noun) {
  if (auto words = net::http::unreached_text(error.reach(), server_noun)) return words;
  switch (error.kind()) {
    case net::ErrorKind::connect:
    case net::ErrorKind::connect_timeout: return fmt::format("Can't reach the {}. Check your connection", server_noun);
    case net::ErrorKind::stall:
    case net::ErrorKind::timeout: return fmt::format("The {} stopped answering. Check your connection", server_noun);
    case net::ErrorKind::closed:
    case net::ErrorKind::io:
      return fmt::format("The connection to the {} was lost. Check your connection", server_noun);
    default: return std::nullopt;
  }
}

Connectivity::Connectivity(std::shared_ptr<EventSink> events, runtime::Clock& clock)
    : events_(std::move(events)), clock_(clock) {}

// Clears the slot and the observer only while this state is the installed one, so destroying an
// older state leaves its successor connected. Taking the slot's lock also lets a report already
// running on this object finish first.
Connectivity::~Connectivity() {
  auto& slot = installed();
  std::lock_guard lock(slot.mutex);
  if (slot.current != this) return;
  slot.current = nullptr;
  net::http::observe_requests({});
}

void Connectivity::install() {
  auto& slot = installed();
  std::lock_guard lock(slot.mutex);
  slot.current = this;
  // The observer captures no pointer and looks the slot up at each request's end, so a call after
  // the destructor finds null instead of a dead object.
  net::http::observe_requests([](const net::http::RequestEnd& end) {
    auto& s = installed();
    std::lock_guard held(s.mutex);
    if (s.current) s.current->request_ended(end.server_noun, end.failure);
  });
}

void Connectivity::reached() {
  std::optional<boundary::ConnectivityThrottle> holding;
  {
    std::lock_guard lock(mutex_);
    // The inner scope ends before set(), which locks the same non-recursive mutex. An expired
    // throttle is not copied, so the first answer after it clears it from the status.
    if (status_.throttle && clock_.now() < throttle_until_) holding = status_.throttle;
  }
  set({true, std::nullopt, std::move(holding)});
}

void Connectivity::unreached(std::string words) { set({false, std::move(words), std::nullopt}); }

void Connectivity::throttled(std::string words, std::chrono::system_clock::time_point resume_at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(resume_at.time_since_epoch()).count();
  {
    std::lock_guard lock(mutex_);
    // Carries the remaining wait from wall time over to clock_, which reached() compares with: a
    // resume 120 s ahead gives clock_.now() + 120 s. A time already past counts as zero, so the
    // next reached() drops the throttle.
    const auto left = std::max<std::chrono::system_clock::duration>(resume_at - std::chrono::system_clock::now(), {});
    throttle_until_ = clock_.now() + std::chrono::duration_cast<runtime::Clock::duration>(left);
  }
  set({true, std::nullopt, boundary::ConnectivityThrottle{std::move(words), static_cast<std::int64_t>(ms)}});
}

std::string throttle_words(std::string_view server_noun, int status, std::uint64_t seconds,
                           std::chrono::system_clock::time_point resume_at) {
  std::string_view why = "server error";
  switch (status) {
    case 429: why = "too many requests"; break;
    case 502: why = "bad gateway"; break;
    case 503: why = "service unavailable"; break;
    case 504: why = "gateway timeout"; break;
    default: break;
  }
  const std::time_t t = std::chrono::system_clock::to_time_t(resume_at);
  std::tm local{};
  (void)::localtime_r(&t, &local);
  return fmt::format("The {} asked the launcher to wait {} s ({}); resuming at {:02}:{:02}", server_noun, seconds, why,
                     local.tm_hour, local.tm_min);
}

void Connectivity::request_ended(std::string_view server_noun, const net::Error* failure) {
  if (!counts(server_noun)) return;
  if (!failure) {
    reached();
    return;
  }
  if (auto words = unreached_words(*failure, server_noun)) unreached(std::move(*words));
}

boundary::ConnectivityStatus Connectivity::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

// Sent while the lock is held, so the page gets the changes in their order.
void Connectivity::set(boundary::ConnectivityStatus next) {
  std::lock_guard lock(mutex_);
  const auto now = clock_.now();
  // A repeated online status is not sent; a repeated offline one is dropped 4 s after the last and
  // sent again at 10 s. This test and the log lines below need the old status_, so it is assigned
  // after them.
  if (next == status_ && (next.online || now - said_at_ < resay_after)) return;
  if (next.online != status_.online) {
    if (next.online)
      LOG_INFO(connectivity_log, "online again");
    else
      LOG_WARN(connectivity_log, "offline", {{"reason", next.reason.value_or("")}});
  }
  if (next.throttle && next.throttle != status_.throttle)
    LOG_INFO(connectivity_log, "asked to wait", {{"words", next.throttle->words}});
  status_ = std::move(next);
  said_at_ = now;
  // A failed send is only logged; status_ already holds the new value, so repeating the same
  // online status does not send it again.
  if (auto sent = events_->emit(boundary::connectivity_event, status_); !sent)
    LOG_WARN(connectivity_log, "could not tell the page the connectivity", {{"error", sent.error().message()}});
}

void report_reached() {
  auto& slot = installed();
  std::lock_guard lock(slot.mutex);
  if (slot.current) slot.current->reached();
}

void report_unreached(std::string words) {
  auto& slot = installed();
  std::lock_guard lock(slot.mutex);
  if (slot.current) slot.current->unreached(std::move(words));
}

void report_throttled(std::string words, std::chrono::system_clock::time_point resume_at) {
  auto& slot = installed();
  std::lock_guard lock(slot.mutex);
  if (slot.current) slot.current->throttled(std::move(words), resume_at);
}

bool reported_offline() {
  auto& slot = installed();
  std::lock_guard lock(slot.mutex);
  return slot.current && !slot.current->status().online;
}

}  // namespace orvane::core
