#pragma once
// What the Accelerator side keeps for the whole run: what it reaches outside
// the launcher (a test puts a machine of its own here) and the installed
// version last read. A module part of the shared state (a test hands its
// own to the functions it calls). Copies share both.

#include <memory>

namespace orvane::accelerator {

struct Machine;       // machine.hpp
struct VersionCache;  // machine_status.hpp

struct AcceleratorParts {
  std::shared_ptr<Machine> machine;
  std::shared_ptr<VersionCache> versions;

  // The real machine and an empty cache.
  static AcceleratorParts real();
};

}  // namespace orvane::accelerator
