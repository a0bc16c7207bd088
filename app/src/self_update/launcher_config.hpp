#pragma once
// The updater configuration of the running launcher.

#include <string>
#include <vector>

#include "self_update/updater.hpp"

namespace platform {
class SingleInstance;
}
namespace shell {
struct AppContext;
class EventLoop;
}  // namespace shell
namespace orvane::core {
class EventSink;
}

namespace orvane::self_update {

// Endpoints, key, version and product name from the application context, the
// launcher's own arguments from the process's (the program path dropped), the
// before-exit clean-up that releases the single-instance lock (none without
// one) so the new build can take it at once, the end of the event loop, and
// the page's events, and the runtime whose blocking pool takes the
// installer's file work. The shell's parts and the runtime live for the
// whole run.
UpdaterConfig launcher_config(const shell::AppContext& context, const std::vector<std::string>& process_args,
                              shell::EventLoop& loop, core::EventSink& events, platform::SingleInstance* instance,
                              runtime::Runtime& rt);

}  // namespace orvane::self_update
