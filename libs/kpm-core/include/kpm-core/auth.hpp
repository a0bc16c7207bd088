#pragma once

// Where the package manager gets the registry's Authorization value from.
// The host supplies it (the launcher's signed-in session); kpm-core only asks.

#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "kpm-core/errors.hpp"

namespace kpm_core {

class SessionAuth {
 public:
  virtual ~SessionAuth() = default;
  // The whole header value ("Bearer ..."), or none.
  virtual boost::asio::awaitable<std::expected<std::optional<std::string>, errors::Error>> bearer() = 0;
  // Asked once after the registry refused the value: a new one, or none.
  virtual boost::asio::awaitable<std::expected<std::optional<std::string>, errors::Error>> renewed_bearer() = 0;
};

}  // namespace kpm_core
