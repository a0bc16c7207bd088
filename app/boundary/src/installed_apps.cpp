/*
 * Writes and reads the launcher's state file through one codec; the pretty layout matters only for
 * writing.
 */
#include "boundary/installed_apps.hpp"

namespace boundary {

std::expected<std::string, records::Error> state_file_text(const LauncherState& state) {
  return records::to_text(state, records::Layout::Pretty);
}

std::expected<LauncherState, records::Error> read_state_file(std::string_view text) {
  return records::from_text<LauncherState>(text);
}

}  // namespace boundary
