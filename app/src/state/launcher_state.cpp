#include "state/launcher_state.hpp"

namespace orvane::state {

LauncherState load_state() { return {}; }

}  // namespace orvane::state
