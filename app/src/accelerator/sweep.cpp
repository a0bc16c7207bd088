#include "accelerator/sweep.hpp"

namespace orvane::accelerator {

void spawn_startup_sweep(shell::Shell&) {}

}  // namespace orvane::accelerator
