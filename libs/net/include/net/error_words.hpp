#pragma once
// The words the network layer's failures carry. The page tells a failure of
// the network by them, and reads them from the command contract, so each is
// written here once and formatted from here (`{}` marks a value).

#include <array>
#include <string_view>

namespace net::words {

// A transfer that went silent until its stall time-out: the time waited.
inline constexpr std::string_view stalled = "no data received for {} ms";

// A server that was not reached: its noun, why, then the advice.
inline constexpr std::string_view unreached = "Can't reach the {}: {}. {}";

// A request that waits to be sent again: the words of its failure, then the
// wait in whole seconds.
inline constexpr std::string_view retrying = "{}; retrying in {} s.";

// The advice every unreached text gives first.
inline constexpr std::string_view check_connection = "Check your connection";

// Words that mark a network failure in any text besides `stalled` and
// `unreached`: an unreached reason, the transfer library's and the system's
// own texts, a server's status phrase, a package job's wait, a retry.
inline constexpr std::array<std::string_view, 13> network = {
    "did not answer", "no answer",  "not answered", "timed out",         "timedout", "time out", "timeout",
    "network error",  "connection", "unavailable",  "could not resolve", "retry",    "retries",
};

}  // namespace net::words
