#pragma once
// Moving an installed game to another folder: every file copied and checked
// by content hash, the registry pointed at the new folder, the old one
// deleted, each stage reported on relocate-progress. One at a time.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "apps/relocate_worker.hpp"
#include "boundary/install_events.hpp"
#include "core/install_control.hpp"
#include "shortcuts/apply.hpp"

namespace orvane::core {
class EventSink;
}

namespace orvane::apps {

boundary::RelocateProgress relocate_progress(std::string_view app_id, const RelocateStep& step);
// A payload that cannot be written is logged only.
void emit_relocate_progress(core::EventSink& events, const boundary::RelocateProgress& progress);

// The new install folder as text, or the error text (also sent as the
// `error` stage from the one-at-a-time check on). Works on the settings, the
// installed games and the runtime, steered by the install control, and then
// brings the shortcuts in line.
boost::asio::awaitable<std::expected<std::string, std::string>> relocate_installed_app(core::EventSink& events,
                                                                                       shortcuts::Pass parts,
                                                                                       core::InstallControl installs,
                                                                                       std::string app_id,
                                                                                       std::string parent_dir);

}  // namespace orvane::apps
