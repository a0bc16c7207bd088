/*
 * Builds error chains whose newest context comes first: the lvalue overload copies the links, the
 * rvalue one reuses its own, and io_error_text words a system error.
 */
#include "orvane-launcher-core/error_chain.hpp"

#include <fmt/core.h>

namespace orvane_launcher_core {

ErrorChain ErrorChain::context(std::string message) const& {
  ErrorChain out(std::move(message));
  out.links_.insert(out.links_.end(), links_.begin(), links_.end());
  return out;
}

ErrorChain ErrorChain::context(std::string message) && {
  links_.insert(links_.begin(), std::move(message));
  return std::move(*this);
}

std::string io_error_text(const std::error_code& ec) {
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}

}  // namespace orvane_launcher_core
