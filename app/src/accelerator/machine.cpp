/*
 * Sets the systemd service control and the signer check; the other members keep their default
 * initialisers.
 */
#include "accelerator/machine.hpp"

namespace orvane::accelerator {

std::shared_ptr<Machine> Machine::real() {
  auto m = std::make_shared<Machine>();
  m->services = std::make_shared<platform::SystemdServiceControl>();
  m->verify_signer = [](const std::filesystem::path& path) { return orvane_ipc::identity::verify_file_signer(path); };
  return m;
}

}  // namespace orvane::accelerator
