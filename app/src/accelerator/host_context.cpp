/*
 * Settles which Accelerator the launcher talks to: detection, hinted by the preferences, finds the
 * installation, its configuration file gives the ports, and a stored endpoint wins over the local
 * address.
 */
#include "accelerator/host_context.hpp"

#include "kpm-core/accelerator/metrics.hpp"
#include "kpm-core/accelerator/prefs.hpp"
#include "platform/service_control.hpp"

namespace orvane::accelerator {

namespace acc = kpm_core::accelerator;

HostContext host_context(const kpm::LauncherPrefs& section) {
  platform::SystemdServiceControl services;
  return host_context(section, services);
}

HostContext host_context(const kpm::LauncherPrefs& section, platform::ServiceControl& services) {
  HostContext ctx;
  ctx.section = section;
  ctx.install = acc::detect(acc::InstallHints::from_prefs(section.accelerator), services);
  if (ctx.install.data_dir) {
    if (auto loaded = acc::Config::load(*ctx.install.data_dir); loaded && *loaded) {
      // Both ports are read before the move below empties the loaded configuration.
      ctx.protobuf_port = (*loaded)->protobuf_port();
      ctx.http_port = (*loaded)->http_port();
      ctx.config = std::move(**loaded);
    }
  }
  const auto& stored = section.accelerator.endpoint;
  // A stored endpoint that endpoint_of turns down counts as none, so the local installation is
  // used and `local` stays true.
  if (auto remote = stored ? acc::endpoint_of(*stored) : std::nullopt) {
    ctx.endpoint = std::move(remote);
    ctx.local = false;
  } else if (ctx.installed()) {
    ctx.endpoint = acc::local_address(ctx.protobuf_port);
  }
  return ctx;
}

}  // namespace orvane::accelerator
