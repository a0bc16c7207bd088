/*
 * Changes the level at run time: the lower-cased word is checked, applied through the reload
 * handle, passed to the optional save callback and then logged.
 */
#include "logging/logging.hpp"
#include <base/ascii.hpp>

namespace logging {

std::expected<std::string, std::string> set_log_level(const LogReload& reload, std::string_view requested,
                                                      const SaveLevel& save, std::string_view target) {
  std::string level = base::to_lower(requested);
  auto filter = parse_log_level(level);
  if (!filter)
    return std::unexpected(fmt::format("Unknown log level '{}' (expected error/warn/info/debug/trace)", level));
  if (auto r = reload.reload(std::move(*filter)); !r)
    return std::unexpected(fmt::format("Could not apply log level: {}", message(r.error())));
  if (save) {
    // The new level is already in force here, and a failed save does not undo it.
    if (auto r = save(level); !r) return std::unexpected(r.error());
  }
  // Logged under the new filter, so a change to "warn" or "error" hides this event.
  LOG_INFO(target, "log level changed", {{"level", level}});
  return level;
}

}  // namespace logging
