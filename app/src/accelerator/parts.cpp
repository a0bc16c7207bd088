/*
 * Builds both shared objects; the cache starts unfilled, so its first lookup reads the version.
 */
#include "accelerator/parts.hpp"

#include "accelerator/machine.hpp"
#include "accelerator/machine_status.hpp"

namespace orvane::accelerator {

AcceleratorParts AcceleratorParts::real() { return {Machine::real(), std::make_shared<VersionCache>()}; }

}  // namespace orvane::accelerator
