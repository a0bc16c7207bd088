#include "kpm/accelerator/parts.hpp"

#include "kpm/accelerator/machine.hpp"
#include "kpm/accelerator/machine_status.hpp"

namespace orvane::kpm::accelerator {

AcceleratorParts AcceleratorParts::real() { return {Machine::real(), std::make_shared<VersionCache>()}; }

}  // namespace orvane::kpm::accelerator
