#pragma once

#include "shell/app_context.hpp"

namespace frontend {

// The page as built by the front end's toolchain, compressed into the executable.
const shell::AssetTable& embedded_assets();

}  // namespace frontend
