#include "kpm/commands/refresh.hpp"

#include <fmt/format.h>

#include "kpm/parts.hpp"
#include "kpm/refresh.hpp"
#include "kpm/update_notices.hpp"

namespace orvane::kpm {

boost::asio::awaitable<Reply> kpm_refresh(Call& call) {
  const LauncherParts launcher = launcher_parts(*call.state);
  // The page waits on this refresh: its waits are told and it can be cancelled.
  auto building = context(launcher, Progress::reported, false);
  auto built = co_await std::move(building);
  if (!built) co_return shell::CommandReply::error_text(built.error());
  auto refreshing = refresh_listings(*built);
  auto fetched = co_await std::move(refreshing);
  if (!fetched) co_return shell::CommandReply::error_text(fetched.error());
  auto notifying = publish_update_change(launcher.kpm.update_notices);
  co_await std::move(notifying);
  co_return json_reply(fmt::format("{}", *fetched));
}

}  // namespace orvane::kpm
