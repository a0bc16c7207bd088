#pragma once
// The forms of the status the check and the download answer.

#include <string>
#include <string_view>

#include "boundary/shell.hpp"
#include "self_update/staged_update.hpp"

namespace orvane::self_update {

boundary::SelfUpdateStatus available_status(std::string_view current, const LauncherUpdate& update, bool ready);
boundary::SelfUpdateStatus up_to_date_status(std::string_view current);
boundary::SelfUpdateStatus failed_status(std::string_view current, std::string error);

}  // namespace orvane::self_update
