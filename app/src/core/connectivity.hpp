#pragma once
// Whether the launcher reaches its servers (the service, the CDN and the chat
// link), as its own requests find: a request whose server answered says
// online; one that could not reach it (a
// name not looked up, a connection refused or unanswered, no data within the
// client's timers), a job's download silent past its limit, or a lost chat
// socket says offline, in the words of that failure. One state for the whole
// launcher, sent to the page as the connectivity event each time it changes;
// while offline it is said again now and then, so a page that began
// listening after the change learns it too.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "boundary/connectivity_records.hpp"
#include "runtime/clock.hpp"

namespace net {
class Error;
}

namespace orvane::core {

class EventSink;

class Connectivity {
 public:
  // An unchanged offline state is said again once `resay_after` has passed
  // since it was last said, at the next report.
  static constexpr std::chrono::seconds resay_after{10};

  explicit Connectivity(std::shared_ptr<EventSink> events, runtime::Clock& clock = runtime::SystemClock::instance());
  ~Connectivity();
  Connectivity(const Connectivity&) = delete;
  Connectivity& operator=(const Connectivity&) = delete;

  // From now on every HTTP request of the process and the reports below
  // feed this state (the last one installed, while it lives).
  void install();

  // A request reached its server. A throttle holds until its resume time
  // whatever answers meanwhile (the refusals themselves are answers).
  void reached();
  void unreached(std::string words);
  // The CDN answered and asked for a wait: online, and that wait in words,
  // until `resume_at` (or a failure to reach a server says offline).
  void throttled(std::string words, std::chrono::system_clock::time_point resume_at);
  // What the request's end says: reached, unreached, or nothing of either
  // (also for a server other than the service and the CDN).
  void request_ended(std::string_view server_noun, const net::Error* failure);

  boundary::ConnectivityStatus status() const;

 private:
  void set(boundary::ConnectivityStatus next);

  std::shared_ptr<EventSink> events_;
  runtime::Clock& clock_;
  mutable std::mutex mutex_;
  boundary::ConnectivityStatus status_;
  runtime::Clock::time_point said_at_{};
  runtime::Clock::time_point throttle_until_{};
};

// For the parts that are not handed the state (the chat link, a job's
// sampler): to the installed one, or to nobody.
void report_reached();
void report_unreached(std::string words);
void report_throttled(std::string words, std::chrono::system_clock::time_point resume_at);
// Whether the installed state says offline now; false with none installed.
bool reported_offline();

// "The CDN asked the launcher to wait 120 s (too many requests); resuming at
// 23:14": the server's status, its wait, and the local time it ends.
std::string throttle_words(std::string_view server_noun, int status, std::uint64_t seconds,
                           std::chrono::system_clock::time_point resume_at);

// The words for a request that did not reach its server ("CDN", "service"),
// or none when its failure says nothing of that (a refused certificate, a
// bad URL, a cancellation).
std::optional<std::string> unreached_words(const net::Error& error, std::string_view server_noun);

}  // namespace orvane::core
