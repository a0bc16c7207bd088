#pragma once

// Where the package manager gets the registry's Authorization value from.
// The host supplies the source (the launcher's signed-in session); kpm-core
// only asks, and holds a fixed value for a key given on the spot.

#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "kpm-core/errors.hpp"

namespace kpm_core::registry {

using BearerResult = std::expected<std::optional<std::string>, errors::Error>;

class AuthSource {
 public:
  virtual ~AuthSource() = default;
  // The whole header value ("Bearer ..."), or none: the request goes without one.
  virtual boost::asio::awaitable<BearerResult> bearer() = 0;
  // Asked once after the registry refused the value: a new one to try, or
  // none, and the refusal stands.
  virtual boost::asio::awaitable<BearerResult> renew() = 0;
};

// One value given when made; never waits, never fails, never renews.
class StaticAuth final : public AuthSource {
 public:
  explicit StaticAuth(std::optional<std::string> value = std::nullopt) : value_(std::move(value)) {}
  boost::asio::awaitable<BearerResult> bearer() override;
  boost::asio::awaitable<BearerResult> renew() override;

 private:
  std::optional<std::string> value_;
};
using StaticBearer = StaticAuth;

}  // namespace kpm_core::registry
