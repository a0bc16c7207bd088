#pragma once
// The launcher's own Accelerator folder (the downloaded installer lives
// there): "cache/accelerator" below the package manager's home.

#include <expected>
#include <filesystem>
#include <string>

namespace orvane::accelerator {

// Not created here; fails with the home error's display text.
std::expected<std::filesystem::path, std::string> data_dir();

}  // namespace orvane::accelerator
