#pragma once
// Bringing the known projects into line with the preferences: while the
// integration is on and an endpoint is known every known project (or one) is
// linked, otherwise every project the launcher linked is given back its
// earlier settings. Synchronous; holds the config lock for the whole run.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "boundary/accelerator_records.hpp"
#include "kpm/prefs.hpp"

namespace orvane::accelerator {

struct SweepReport {
  std::vector<std::string> linked;
  std::vector<std::string> unlinked;
  std::vector<std::string> skipped;  // held open by Unity
  std::vector<boundary::accelerator::PathError> errors;
};

// Per-project problems land in the report; only loading or saving the
// preferences fails the sweep.
std::expected<SweepReport, std::string> sweep_projects(kpm::ConfigLock config_lock,
                                                       const std::optional<std::filesystem::path>& project);

}  // namespace orvane::accelerator
