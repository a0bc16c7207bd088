#pragma once
// One project's link state as the status shows it. Blocking: it reads the
// project's files and checks Unity's lock file.

#include <filesystem>
#include <optional>
#include <string>

#include "boundary/accelerator_records.hpp"

namespace orvane::accelerator {

inline constexpr std::string_view unity_lock_file = "Temp/UnityLockfile";

// Unity holds the project open.
bool open_in_unity(const std::filesystem::path& project);

boundary::accelerator::AcceleratorProject project_status(
    const std::string& path, const records::OrderedMap<boundary::accelerator::LinkedProject>& linked,
    const std::optional<std::string>& endpoint);

}  // namespace orvane::accelerator
