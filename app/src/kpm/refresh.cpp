#include "kpm/refresh.hpp"

namespace orvane::kpm {

boost::asio::awaitable<void> refresh_listings_task(shell::Shell&) { co_return; }

}  // namespace orvane::kpm
