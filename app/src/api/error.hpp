#pragma once
// The error of every call to the service, with the mapping rules callers rely on
// (sign-out on Unauthenticated, ban handling on Forbidden).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/graphql_records.hpp"
#include "net/error.hpp"

namespace orvane::api {

inline constexpr std::string_view log_target = "orvane_launcher_lib::api";

// The texts of the service's failures (`{}` marks a value). The page tells
// them apart by these, read from the command contract.
// A failure that the service or the network caused: its cause.
inline constexpr std::string_view unreachable_format = "Could not reach the launcher API: {}";
// A refusal: status, reason phrase, then the body.
inline constexpr std::string_view refused_format = "{} {}: {}";
// The service says it cannot serve now: operation, message, then reason.
inline constexpr std::string_view busy_format = "{}: {} ({})";

// A 403 whose body is not the service's: no word on the account.
inline constexpr std::string_view proxy_refusal =
    "A proxy or network refused the request (403 Forbidden). Check your proxy or network settings, then try again.";

class ApiError {
 public:
  // In declaration order, which is also the order of the diagnostic form.
  enum class Kind : std::uint8_t { Unauthenticated, Forbidden, Unavailable, Rejected, Other };

  static ApiError unauthenticated() { return ApiError(Kind::Unauthenticated, std::nullopt, {}); }
  static ApiError forbidden(std::string reason) { return ApiError(Kind::Forbidden, std::move(reason), {}); }
  static ApiError unavailable(std::string text) { return ApiError(Kind::Unavailable, std::nullopt, std::move(text)); }
  static ApiError rejected(std::optional<std::string> reason, std::string message) {
    return ApiError(Kind::Rejected, std::move(reason), std::move(message));
  }
  static ApiError other(std::string text) { return ApiError(Kind::Other, std::nullopt, std::move(text)); }

  // A reply outside 200..299 and its body.
  static ApiError from_status(int status, std::string_view body);
  // A non-empty `errors` list of a GraphQL reply (an empty one is Other).
  static ApiError from_graphql_errors(std::string_view op, std::vector<boundary::GraphQlError> errors);
  // A request that could not be sent or got no reply head.
  static ApiError from_transport(std::string_view op, net::Error error);

  Kind kind() const noexcept { return kind_; }
  // Forbidden: the reason (always set). Rejected: extensions.reason, when given.
  const std::optional<std::string>& reason() const noexcept { return reason_; }
  // Unavailable and Other: the text; Rejected: the message.
  const std::string& text() const noexcept { return text_; }

  // The display text the page shows.
  std::string message() const;
  // Variant name and payload, for logs.
  std::string debug() const;

  friend bool operator==(const ApiError&, const ApiError&) = default;

 private:
  ApiError(Kind kind, std::optional<std::string> reason, std::string text)
      : kind_(kind), reason_(std::move(reason)), text_(std::move(text)) {}

  Kind kind_;
  std::optional<std::string> reason_;
  std::string text_;
};

// "503 Service Unavailable"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_text(int status);

// An RFC 3339 expiry (any offset) as Unix seconds, fractions dropped.
std::expected<std::int64_t, ApiError> parse_expires_at(std::string_view op, std::string_view text);

// extensions.code / extensions.reason of one error entry, when they are JSON strings.
std::optional<std::string> error_extension_code(const boundary::GraphQlError& error);
std::optional<std::string> error_extension_reason(const boundary::GraphQlError& error);

}  // namespace orvane::api
