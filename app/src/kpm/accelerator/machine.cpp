/*
 * Picks the Machine that commands work on: one registered in the shell's state wins, and otherwise
 * a single real one is built on first need and shared by later calls.
 */
#include "kpm/accelerator/machine.hpp"

#include "shell/shell.hpp"

namespace orvane::kpm::accelerator {

std::shared_ptr<Machine> Machine::real() {
  auto m = std::make_shared<Machine>();
  m->services = std::make_shared<platform::SystemdServiceControl>();
  m->verify_signer = [](const std::filesystem::path& path) { return orvane_ipc::identity::verify_file_signer(path); };
  return m;
}

std::shared_ptr<Machine> machine_of(const shell::Shell& app) {
  if (auto registered = app.state<Machine>()) return registered;
  static const std::shared_ptr<Machine> real = Machine::real();
  return real;
}

}  // namespace orvane::kpm::accelerator
