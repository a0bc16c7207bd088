/*
 * Builds the status record from a host context that is already computed, adding what has to be
 * probed or measured now. Version and storage are read only for a full status, and the version
 * goes through a cache shared between calls. Each lookup that comes up empty leaves its field
 * absent, so one missing piece does not stop the rest.
 */
#include "accelerator/machine_status.hpp"

#include <mutex>
#include <system_error>

#include "accelerator/admin_password.hpp"
#include "accelerator/data_dir.hpp"
#include "accelerator/project_status.hpp"
#include "kpm-core/accelerator/metrics.hpp"
#include "kpm-core/accelerator/storage.hpp"
#include "kpm-core/errors.hpp"

namespace orvane::accelerator {

namespace {

namespace acc = kpm_core::accelerator;
namespace ba = boundary::accelerator;
namespace stdfs = std::filesystem;

// A modification time that cannot be read gives no version and leaves the cache as it was.
std::optional<std::string> installed_version(const stdfs::path& executable, VersionCache& cache) {
  std::error_code ec;
  const auto modified = stdfs::last_write_time(executable, ec);
  if (ec) return std::nullopt;
  // Held during the read below as well, so of two calls for the same unchanged file the second
  // waits and finds the answer cached.
  std::lock_guard lock(cache.mutex);
  if (cache.filled && cache.executable == executable && cache.modified == modified) return cache.version;
  // A version that could not be read is cached as none, and is not tried again until the path or
  // the modification time changes.
  cache.version = acc::installed_version(executable);
  cache.executable = executable;
  cache.modified = modified;
  cache.filled = true;
  return cache.version;
}

std::optional<std::string> shown(const std::optional<stdfs::path>& path) {
  if (!path) return std::nullopt;
  return kpm_core::errors::display_path(*path);
}

ba::AcceleratorStorage storage_of(const stdfs::path& data_dir, const std::optional<acc::Config>& config) {
  // The configured minimums when the configuration loaded, else the defaults; make_storage gets
  // both the byte and the percent limit.
  const std::uint64_t min_bytes = config ? config->cache_min_free_bytes() : acc::default_min_free_bytes;
  const std::uint64_t min_percent = config ? config->cache_min_free_percent() : acc::default_min_free_percent;
  return ba::make_storage(acc::storage_usage(data_dir), acc::volume_of(data_dir), min_bytes, min_percent);
}

std::optional<std::string> installer_path() {
  auto folder = data_dir();
  if (!folder) return std::nullopt;
  const stdfs::path path = *folder / ba::installer_file_name(ba::release_url);
  std::error_code ec;
  if (!stdfs::is_regular_file(path, ec)) return std::nullopt;
  return kpm_core::errors::display_path(path);
}

}  // namespace

// The local Accelerator is probed by port, and not at all when none is installed. A remote one is
// probed at its endpoint with the longer limit, 800 ms against 400.
bool reachable(const HostContext& ctx) {
  if (ctx.local) return ctx.installed() && acc::probe_port(ctx.protobuf_port, local_probe_limit);
  return ctx.endpoint && acc::probe_endpoint(*ctx.endpoint, remote_probe_limit);
}

ba::AcceleratorStatus machine_status(const HostContext& ctx, std::optional<ba::AgentMetrics> metrics, bool light,
                                     VersionCache& versions) {
  const ba::AcceleratorPrefs& prefs = ctx.section.accelerator;
  ba::AcceleratorStatus s;
  s.prefs = prefs;
  s.terms_accepted = prefs.terms_accepted.has_value();
  s.installed = ctx.installed();
  s.executable = shown(ctx.install.executable);
  s.install_dir = shown(ctx.install.install_dir);
  s.storage_dir = shown(ctx.install.data_dir);
  // A light status has no version even if one is cached; the probe below still runs and can take
  // up to its limit.
  if (!light && s.installed) s.version = installed_version(*ctx.install.executable, versions);
  if (ctx.install.service) s.service = ba::AcceleratorService{ctx.install.service->name, ctx.install.service->state};
  s.running = reachable(ctx);
  s.endpoint = ctx.endpoint;
  s.local = ctx.local;
  s.protobuf_port = ctx.protobuf_port;
  s.http_port = ctx.http_port;
  if (s.installed) s.dashboard_url = acc::dashboard_url(ctx.http_port);
  s.metrics = metrics;
  if (!light && ctx.install.data_dir) s.storage = storage_of(*ctx.install.data_dir, ctx.config);
  for (const std::string& project : ctx.section.projects) {
    s.projects.push_back(project_status(project, prefs.linked, ctx.endpoint));
  }
  // Counts the finished list, so it has to follow the loop.
  s.linked_count = ba::count_linked(s.projects);
  s.admin_username = prefs.admin_username;
  // The stored password is looked up only when there is a user name to go with it.
  s.admin_password_stored = prefs.admin_username && read_admin_password().has_value();
  s.installer_path = installer_path();
  return s;
}

}  // namespace orvane::accelerator
