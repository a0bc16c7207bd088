#pragma once
// HTTP status codes and transport failures as people read them.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "net/error.hpp"
#include "net/error_words.hpp"

namespace net::http {

// The standard reason phrase of a status; "<unknown status code>" for a code
// without one.
std::string_view reason_phrase(int status);
// "503 Service Unavailable".
std::string status_text(int status);

// What to tell a person about a server (`noun`: "CDN", "service",
// "repository") that was not reached, with advice: "Can't reach the CDN: its
// name could not be looked up. Check your connection". None when it was.
std::optional<std::string> unreached_text(Reach reach, std::string_view noun);

// A transport failure of a server that was not reached: the words above,
// then the transport's own text in parentheses for the log and for support.
Error unreached_error(ErrorKind kind, Reach reach, std::string_view noun, std::string_view detail);

// The words for a failure: the advice for a server that was not reached,
// else the error's own text.
std::string failure_words(const Error& error, std::string_view noun);

// "<words>; retrying in N s.", the wait rounded up to whole seconds (at
// least 1): what a person is told while a request waits to be sent again.
std::string retry_notice(std::string_view words, std::chrono::nanoseconds wait);

}  // namespace net::http
