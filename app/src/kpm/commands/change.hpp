#pragma once
// The one command that changes a project's packages: add, remove, upgrade,
// resolve and repair. It checks the project and the request, records the
// approvals just granted, prepares the desired manifest in memory and hands
// it to the change step, which resolves, asks for approval or installs.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "boundary/kpm_project_records.hpp"
#include "boundary/kpm_request_records.hpp"
#include "core/command.hpp"
#include "kpm-core/context.hpp"
#include "kpm-core/repo.hpp"
#include "kpm/launcher_parts.hpp"
#include "kpm/prefs.hpp"

namespace orvane::kpm {

inline constexpr std::string_view mck_project_text = "this project was set up with MCK; migrate it first";

// Under the config lock: every key saved, or none of them (a key of neither
// form fails before the save); then the context sees the saved approvals.
std::expected<void, std::string> record_approvals(ConfigLock config_lock, kpm_core::Context& context,
                                                  std::span<const std::string> keys);

// The range an added package gets when the request names none: "^x.y.z" for
// a stable version with a major above 0, else the exact version. The newest
// unwithdrawn offer (of that repository, when one is given), stable first
// unless pre-releases are allowed; none when nothing is offered.
std::optional<std::string> default_range(const kpm_core::repo::ListingSet::Index& index, std::string_view name,
                                         bool allow_prerelease, std::optional<std::string_view> repository);

// The whole command under the project lock; the download progress goes to
// the launcher's events. The caller starts the update notice after "applied".
boost::asio::awaitable<std::expected<boundary::kpm::ChangeOutcome, std::string>> project_change(
    LauncherParts launcher, std::string path, boundary::kpm::ChangeOp op, std::vector<std::string> approve);

boost::asio::awaitable<Reply> kpm_project_change(Call& call, std::string path, boundary::kpm::ChangeOp op,
                                                 std::optional<std::vector<std::string>> approve);

}  // namespace orvane::kpm
