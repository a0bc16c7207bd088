#pragma once
// The Unity Accelerator start-up sweep (a seam until the Accelerator lands).

namespace shell {
class Shell;
}

namespace orvane::accelerator {

// Starts the sweep as its own task and returns at once.
void spawn_startup_sweep(shell::Shell& app);

}  // namespace orvane::accelerator
