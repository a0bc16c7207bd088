/*
 * Turns the ways a service call can fail into one ApiError: a status outside 2xx, a GraphQL error
 * list, a transport failure or an unreadable expiry. The from_ functions choose the kind and store
 * a reason or text; message() and debug() later word those same fields for the page and for logs.
 * The order of the checks is the precedence, so it decides what a reply with several signs
 * becomes. Nothing is kept between calls.
 */
#include "api/error.hpp"

#include <chrono>

#include <fmt/format.h>

#include "net/status.hpp"
#include "records/instant.hpp"
#include "records/reader.hpp"
#include <base/ascii.hpp>

namespace orvane::api {
namespace {

// Counted in characters, so a cut UTF-8 body can still take up to 800 bytes.
constexpr std::size_t reason_limit = 200;

// The first `limit` characters of UTF-8 text (continuation bytes do not count).
std::string_view first_chars(std::string_view s, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, others start one. Cutting only at a start
    // never splits a character: with limit 1, "éa" stops at index 2 and keeps both bytes of é.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == limit) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
}

// A JSON object, as the service words its refusals; a proxy or a filter on
// the way answers with a page of markup or a line of its own.
bool is_json_object(std::string_view body) {
  records::Reader r(body);
  // An object that is cut short, or followed by more text, does not count.
  return r.peek() == records::Reader::Next::Object && r.skip() && r.end_document();
}

std::string debug_optional(const std::optional<std::string>& v) {
  return v ? fmt::format("Some({})", records::debug_quote(*v)) : std::string("None");
}

}  // namespace

std::string status_text(int status) { return net::http::status_text(status); }

ApiError ApiError::from_status(int status, std::string_view body) {
  if (status == 403) {
    // Searched in the raw body before any JSON check, so the code is found in plain text too. If
    // both codes occur, account_banned wins wherever it stands.
    if (body.find("account_banned") != std::string_view::npos) return forbidden("account_banned");
    if (body.find("account_deleted") != std::string_view::npos) return forbidden("account_deleted");
    std::string_view trimmed = base::trim(body);
    if (trimmed.empty()) return forbidden("forbidden");
    if (!is_json_object(trimmed)) return other(std::string(proxy_refusal));
    return forbidden(std::string(first_chars(trimmed, reason_limit)));
  }
  if (status == 401) return unauthenticated();
  // An empty body leaves the separator at the end, as in "502 Bad Gateway: ".
  std::string text = fmt::format(refused_format, status, net::http::reason_phrase(status),
                                 first_chars(base::trim(body), reason_limit));
  // Only 5xx becomes Unavailable, whose message() puts the unreachable text in front; a 404 is
  // shown as worded here.
  if (status >= 500 && status <= 599) return unavailable(std::move(text));
  return other(std::move(text));
}

ApiError ApiError::from_graphql_errors(std::string_view op, std::vector<boundary::GraphQlError> errors) {
  if (errors.empty()) return other(fmt::format("{}: the api answered with an empty error list", op));
  // One pass per code, so precedence beats list position: UNAUTHENTICATED in the last entry still
  // wins over FORBIDDEN in the first.
  for (const auto& e : errors) {
    if (error_extension_code(e) == "UNAUTHENTICATED") return unauthenticated();
  }
  for (const auto& e : errors) {
    if (error_extension_code(e) == "FORBIDDEN") return forbidden(error_extension_reason(e).value_or("forbidden"));
  }
  for (const auto& e : errors) {
    if (error_extension_code(e) == "SERVICE_UNAVAILABLE") {
      return unavailable(
          fmt::format(busy_format, op, e.message, error_extension_reason(e).value_or("service_unavailable")));
    }
  }
  // With none of the three codes present, the first entry speaks for the list and the rest are
  // dropped.
  auto& first = errors.front();
  return rejected(error_extension_reason(first), std::move(first.message));
}

ApiError ApiError::from_transport(std::string_view op, net::Error error) {
  return unavailable(fmt::format("{}: {}", op, error.message()));
}

std::string ApiError::message() const {
  switch (kind_) {
    case Kind::Unauthenticated: return "The session is no longer valid";
    case Kind::Forbidden: return fmt::format("This account is not allowed to use the API ({})", reason_.value_or(""));
    case Kind::Unavailable: return fmt::format(unreachable_format, text_);
    case Kind::Rejected:
    case Kind::Other: return text_;
  }
  return text_;
}

std::string ApiError::debug() const {
  switch (kind_) {
    case Kind::Unauthenticated: return "Unauthenticated";
    case Kind::Forbidden: return fmt::format("Forbidden {{ reason: {} }}", records::debug_quote(reason_.value_or("")));
    case Kind::Unavailable: return fmt::format("Unavailable({})", records::debug_quote(text_));
    case Kind::Rejected:
      return fmt::format("Rejected {{ reason: {}, message: {} }}", debug_optional(reason_),
                         records::debug_quote(text_));
    case Kind::Other: return fmt::format("Other({})", records::debug_quote(text_));
  }
  return {};
}

std::expected<std::int64_t, ApiError> parse_expires_at(std::string_view op, std::string_view text) {
  auto t = records::parse_rfc3339(text);
  if (!t) {
    return std::unexpected(
        ApiError::other(fmt::format("{}: unreadable expires_at {}: {}", op, records::debug_quote(text), t.error())));
  }
  return std::chrono::floor<std::chrono::seconds>(*t).time_since_epoch().count();
}

std::optional<std::string> error_extension_code(const boundary::GraphQlError& error) {
  return error.extension_text("code");
}

std::optional<std::string> error_extension_reason(const boundary::GraphQlError& error) {
  return error.extension_text("reason");
}

}  // namespace orvane::api
