#include "orvane-launcher-core/error_chain.hpp"

#include <fmt/core.h>

namespace orvane_launcher_core {

std::string io_error_text(const std::error_code& ec) {
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}

}  // namespace orvane_launcher_core
