#pragma once
// The page's listing refresh: every listing fetched again, then the local
// programs told about package updates. Answers how many listings the
// repositories answered; the page ignores it, and no event is sent.

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "core/command.hpp"

namespace orvane::kpm {

boost::asio::awaitable<Reply> kpm_refresh(Call& call);

}  // namespace orvane::kpm
