#pragma once
// What an install request gives Unity's installer: "interactive" opens its
// own window, any other mode runs it unattended with the folders (trimmed;
// Unity's default data folder for a blank storage folder) and the account.

#include "boundary/accelerator_records.hpp"
#include "kpm-core/accelerator/install_options.hpp"

namespace orvane::accelerator {

bool is_unattended(const boundary::accelerator::InstallRequest& request);
kpm_core::accelerator::InstallOptions install_options_of(const boundary::accelerator::InstallRequest& request);

}  // namespace orvane::accelerator
