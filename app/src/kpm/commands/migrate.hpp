#pragma once
// Taking over a project set up with MCK: its packages, except the Marrow
// ones, move into the package manager's manifest, the project goes to the
// front of the known projects, and the change step installs what it asks for.

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "boundary/kpm_project_records.hpp"
#include "core/command.hpp"
#include "kpm/launcher_parts.hpp"

namespace orvane::kpm {

// Under the project lock. A failure after the migration keeps the migrated
// manifests; a later "resolve" change installs the packages.
boost::asio::awaitable<std::expected<boundary::kpm::MigrationResult, std::string>> migrate_project(
    LauncherParts launcher, std::string path);

boost::asio::awaitable<Reply> kpm_migrate_project(Call& call, std::string path);

}  // namespace orvane::kpm
