#pragma once
// What the Accelerator commands reach outside the launcher: the service
// manager, elevated runs, the signer check of downloaded files and the
// installer's download source. The real ones unless a test registered its
// own Accelerator parts.

#include <filesystem>
#include <functional>
#include <memory>

#include "kpm-core/accelerator/download.hpp"
#include "orvane-ipc/identity.hpp"
#include "platform/elevation.hpp"
#include "platform/service_control.hpp"

namespace orvane::accelerator {

using SignerVerifier = std::function<orvane_ipc::identity::SignerCheck(const std::filesystem::path&)>;

struct Machine {
  std::shared_ptr<platform::ServiceControl> services;
  platform::Elevation elevation;
  SignerVerifier verify_signer;
  kpm_core::accelerator::InstallerSource installer;
  // The platform the setup names, and whether the launcher runs Unity's
  // installer here (elsewhere the install answers the command to run).
  std::string platform = std::string(kpm_core::accelerator::host_platform);
  bool can_install_here = kpm_core::accelerator::installs_here;

  // systemd's system units, pkexec, the platform's signer check, Unity's host.
  static std::shared_ptr<Machine> real();
};

}  // namespace orvane::accelerator
