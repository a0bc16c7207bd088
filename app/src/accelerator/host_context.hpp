#pragma once
// What every status and sweep starts from: the installation found, its
// configuration file and ports, the effective endpoint and the launcher's
// section. Computed afresh each time; blocking (it reads files and asks the
// service manager).

#include <cstdint>
#include <optional>
#include <string>

#include "kpm-core/accelerator/config.hpp"
#include "kpm-core/accelerator/detect.hpp"
#include "kpm/prefs.hpp"

namespace orvane::accelerator {

struct HostContext {
  std::optional<std::string> endpoint;  // the effective endpoint
  bool local = true;                    // it is (or would be) the local Accelerator
  std::uint16_t protobuf_port = kpm_core::accelerator::default_protobuf_port;
  std::uint16_t http_port = kpm_core::accelerator::default_http_port;
  kpm_core::accelerator::DetectedInstall install;
  std::optional<kpm_core::accelerator::Config> config;  // unity-accelerator.cfg, when it loaded
  kpm::LauncherPrefs section;

  bool installed() const { return install.executable.has_value(); }
};

// The installation is looked for through the service manager given, else
// systemd's system units.
HostContext host_context(const kpm::LauncherPrefs& section);
HostContext host_context(const kpm::LauncherPrefs& section, platform::ServiceControl& services);

}  // namespace orvane::accelerator
