#pragma once
// Which packages of a Unity project have newer versions in the cached
// listings: the rows of one project, the report a local program or the
// project page gets, and the notice to local programs after a change.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "boundary/ipc_records.hpp"
#include "boundary/kpm_project_records.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/repo.hpp"
#include "kpm/launcher_parts.hpp"
#include "kpm/peer_project_error.hpp"

namespace orvane::kpm {

using UpdatesReport = boundary::UpdatesReportOf<boundary::kpm::PackageUpdate>;

inline constexpr std::string_view no_peer_project_text = "the peer names no project";

// The Unity project a peer names; blank is "the peer names no project".
std::expected<std::filesystem::path, PeerProjectError> peer_project(std::string_view path);

// From the cached listings only (never a request). A project without
// Packages/kpm-manifest.json has no updates and no `checkedAt`.
boost::asio::awaitable<std::expected<UpdatesReport, PeerProjectError>> project_updates(LauncherParts launcher,
                                                                                       std::string path);

// One row per requested package, in manifest order, when a version newer
// than the locked one is wanted by its range or is the latest. Withdrawn
// (`yanked`) versions are never offered; pre-releases only when asked.
std::vector<boundary::kpm::PackageUpdate> project_view(const kpm_core::repo::ListingSet::Index& index,
                                                       const kpm_core::project::ProjectManifest& manifest,
                                                       bool include_prerelease);

// Starts the notice to local programs after a project change; does not wait.
void notify_after_change(const LauncherParts& launcher);

}  // namespace orvane::kpm
