/*
 * Answers the package queries a client can make about its own project. A status query reads the
 * project folder in a blocking job on the runtime, while the other path awaits the update
 * computation. Both turn their record into a value through the same helper, and errors travel back
 * as the peer-project error type.
 */
#include "ipc/project_queries.hpp"

#include "boundary/ipc_records.hpp"
#include "kpm-core/errors.hpp"
#include "kpm-core/install.hpp"
#include "kpm-core/project.hpp"
#include "kpm/updates.hpp"
#include "runtime/runtime.hpp"

namespace orvane::ipc {

namespace {

namespace project = kpm_core::project;
using Result = std::expected<records::Value, kpm::PeerProjectError>;

kpm::PeerProjectError failed(std::string text) { return {kpm::PeerProjectFailure::failed, std::move(text)}; }

template <class T>
Result as_value(const T& record) {
  auto value = boundary::ipc_result(record);
  if (!value) return std::unexpected(failed(value.error().message()));
  return std::move(*value);
}

// The locked packages in lock order, then those only requested, in request order.
std::vector<boundary::ProjectPackageStatus> package_rows(const project::ProjectManifest& manifest) {
  // With a locked at 1.2.0, and a ^1.0.0 and b ^2.0.0 requested, the rows are a with both
  // versions, then b with no locked version. A package locked but not requested has no requested
  // version.
  std::vector<boundary::ProjectPackageStatus> rows;
  for (const auto& [name, locked] : manifest.locked) {
    const auto* request = manifest.dependencies.find(name);
    rows.push_back({name, locked.version, request ? std::optional(request->version) : std::nullopt});
  }
  for (const auto& [name, request] : manifest.dependencies)
    if (!manifest.locked.find(name)) rows.push_back({name, std::nullopt, request.version});
  return rows;
}

Result project_status(std::string_view path) {
  auto folder = kpm::peer_project(path);
  if (!folder) return std::unexpected(std::move(folder.error()));
  boundary::ProjectStatusResult status;
  status.managed = project::has_kpm_manifest(*folder);
  if (status.managed) {
    auto manifest = project::ProjectManifest::load(*folder);
    if (!manifest) return std::unexpected(failed(manifest.error().message()));
    status.packages = package_rows(*manifest);
    auto problems = kpm_core::install::check_project(*folder);
    // A check that itself fails becomes the single listed problem, so the client still gets its
    // status and package rows.
    status.problems = problems ? std::move(*problems) : std::vector{problems.error().message()};
  }
  status.project_path = kpm_core::errors::display_path(*folder);
  // An unreadable or absent editor version leaves the field unset rather than failing the query.
  if (auto version = project::read_editor_version(*folder); version && *version)
    status.unity_version = std::move((*version)->editor_version);
  // Raised only for a project without the kpm manifest; one that has both manifests counts as
  // managed.
  status.needs_migration = !status.managed && project::has_mpm_manifest(*folder);
  return as_value(status);
}

}  // namespace

boost::asio::awaitable<Result> kpm_call(KpmQuery query, kpm::LauncherParts packages, std::string project_path) {
  if (query == KpmQuery::Status) {
    // The job owns the path string, because the status function takes only a view of it and runs
    // apart from this coroutine.
    auto reading = packages.runtime.blocking([path = std::move(project_path)] { return project_status(path); });
    auto status = co_await std::move(reading);
    co_return status;
  }
  auto computing = kpm::project_updates(std::move(packages), project_path);
  auto report = co_await std::move(computing);
  if (!report) co_return std::unexpected(std::move(report.error()));
  co_return as_value(*report);
}

}  // namespace orvane::ipc
