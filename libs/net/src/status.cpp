/*
 * Turns status codes and failed attempts to reach a server into words for people. At the centre is
 * unreached_text, which maps how far a connection got to a reason and an advice. unreached_error
 * puts that text into an Error together with the reach, and failure_words builds it again later
 * from the reach the error carries. Where the server was reached, the error's own message is used
 * instead.
 */
#include "net/status.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

namespace net::http {

// Matches exact codes and does not fall back to the class: 299 gets the placeholder, not the words
// of 200. The results are literals, so the view stays valid for the whole run.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

std::string status_text(int status) { return fmt::format("{} {}", status, reason_phrase(status)); }

namespace {

constexpr std::string_view connection_advice = words::check_connection;
constexpr std::string_view proxy_advice = "Check your connection or proxy";
constexpr std::string_view firewall_advice = "Check your connection, proxy or firewall";
// Both longer advices must begin with the shared words, so rewording words::check_connection alone
// stops the build here.
static_assert(proxy_advice.starts_with(words::check_connection));
static_assert(firewall_advice.starts_with(words::check_connection));

}  // namespace

// Empty when the server was reached; the callers below take that as the sign to use the error's
// own text.
std::optional<std::string> unreached_text(Reach reach, std::string_view noun) {
  const auto text = [noun](std::string_view why, std::string_view advice) {
    return fmt::format(words::unreached, noun, why, advice);
  };
  // Without a default label, a compiler that checks enum switches can point out a Reach value
  // added without its words. The return after the switch covers a value outside the enum.
  switch (reach) {
    case Reach::reached: return std::nullopt;
    case Reach::name_lookup: return text("its name could not be looked up", connection_advice);
    case Reach::refused: return text("it refused the connection", proxy_advice);
    case Reach::unanswered: return text("it did not answer", connection_advice);
    case Reach::handshake_stalled: return text("the secure connection was not set up in time", firewall_advice);
    case Reach::handshake_reset: return text("the connection was cut while it was being secured", firewall_advice);
  }
  return std::nullopt;
}

Error unreached_error(ErrorKind kind, Reach reach, std::string_view noun, std::string_view detail) {
  auto words = unreached_text(reach, noun);
  // Nothing to explain about the connection: the detail becomes the whole message and no reach is
  // attached.
  if (!words) return Error(kind, std::string(detail));
  // The readable text leads and the technical detail follows in parentheses; an empty detail
  // leaves no empty pair behind.
  std::string message = detail.empty() ? std::move(*words) : fmt::format("{} ({})", *words, detail);
  // The reach travels with the error because later decisions read it: failure_words here, and
  // unsent in the retry rules.
  return Error(kind, std::move(message)).with_reach(reach);
}

std::string failure_words(const Error& error, std::string_view noun) {
  // Built anew with this caller's noun, so the detail that unreached_error put in parentheses does
  // not appear.
  if (auto words = unreached_text(error.reach(), noun)) return std::move(*words);
  return error.message();
}

std::string retry_notice(std::string_view words, std::chrono::nanoseconds wait) {
  // Rounded up, so that the notice never names less than the real wait: 1.2 s is shown as 2, and a
  // wait of zero as 1.
  const auto whole = std::chrono::ceil<std::chrono::seconds>(wait).count();
  return fmt::format(net::words::retrying, words, std::max<std::int64_t>(whole, 1));
}

}  // namespace net::http
