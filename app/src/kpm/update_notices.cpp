#include "kpm/update_notices.hpp"

#include <utility>

#include "shell/shell.hpp"

namespace orvane::kpm {

boost::asio::awaitable<void> publish_update_change(shell::Shell& app) {
  auto notices = app.state<UpdateNotices>();
  if (!notices) co_return;
  auto telling = notices->updates_changed();
  co_await std::move(telling);
}

}  // namespace orvane::kpm
