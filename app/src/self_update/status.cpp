/*
 * Builds the status answers from the running version and, if there is one, the offered update.
 * Each form sets only the fields that apply to it and leaves the rest at their defaults, so a
 * failure is the up-to-date form with an error added.
 */
#include "self_update/status.hpp"

#include <utility>

namespace orvane::self_update {

boundary::SelfUpdateStatus available_status(std::string_view current, const LauncherUpdate& update, bool ready) {
  boundary::SelfUpdateStatus s;
  s.available = true;
  s.current_version = std::string(current);
  s.latest_version = update.version;
  s.notes = update.notes;
  s.ready = ready;
  return s;
}

boundary::SelfUpdateStatus up_to_date_status(std::string_view current) {
  boundary::SelfUpdateStatus s;
  s.current_version = std::string(current);
  return s;
}

boundary::SelfUpdateStatus failed_status(std::string_view current, std::string error) {
  boundary::SelfUpdateStatus s = up_to_date_status(current);
  s.error = std::move(error);
  return s;
}

}  // namespace orvane::self_update
