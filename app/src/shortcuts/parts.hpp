#pragma once
// What the shortcut side keeps for the whole run.

#include "runtime/async_mutex.hpp"

namespace orvane::shortcuts {

struct ShortcutParts {
  // Taken around every pass (save_state_task, set_enabled), never by
  // apply_settings itself: passes and switch changes run one at a time.
  runtime::AsyncMutex pass_lock;
};

}  // namespace orvane::shortcuts
