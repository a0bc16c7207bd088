#pragma once
// Opening one of the Accelerator's pages or folders for the page: Unity's
// documentation, download and terms pages, the local dashboard, the install
// and storage folders, and the downloaded installer, which is shown in its
// folder and never started from here (only the install command runs it,
// after the signer check).

#include <expected>
#include <string>
#include <string_view>

#include "boundary/accelerator_records.hpp"

namespace shell {
class Opener;
}

namespace orvane::accelerator {

std::expected<void, std::string> open_target(shell::Opener& opener,
                                             const boundary::accelerator::AcceleratorStatus& status,
                                             std::string_view what);

}  // namespace orvane::accelerator
