/*
 * Awaits the listener's updates_changed, holding a shared pointer so the listener outlives the
 * wait.
 */
#include "kpm/update_notices.hpp"

#include <utility>

namespace orvane::kpm {

boost::asio::awaitable<void> publish_update_change(std::shared_ptr<UpdateNotices> notices) {
  if (!notices) co_return;
  auto telling = notices->updates_changed();
  co_await std::move(telling);
}

}  // namespace orvane::kpm
