#pragma once
// HTTP status codes as people read them.

#include <string>
#include <string_view>

namespace net::http {

// The standard reason phrase of a status; "<unknown status code>" for a code
// without one.
std::string_view reason_phrase(int status);
// "503 Service Unavailable".
std::string status_text(int status);

}  // namespace net::http
