#pragma once
// Giving one project its own cache-server settings back and forgetting its
// link. Blocking; runs under the config lock from the load to the save.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kpm/prefs.hpp"

namespace orvane::accelerator {

inline constexpr std::string_view open_in_unity_text = "This project is open in Unity. Close it first.";

// The project's displayed path when its settings file was rewritten, else
// nothing. When the restore fails the preferences are not saved, so the link
// stays recorded for a later try.
std::expected<std::vector<std::string>, std::string> unlink_project_blocking(kpm::ConfigLock config_lock,
                                                                             const std::string& path);

}  // namespace orvane::accelerator
