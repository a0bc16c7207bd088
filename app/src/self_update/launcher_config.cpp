/*
 * Gathers the updater's settings from the application context and wraps the shell's actions in
 * callbacks, so the updater needs no knowledge of the shell. The callbacks hold references to the
 * loop and the event sink, which must outlive the configuration.
 */
#include "self_update/launcher_config.hpp"

#include <string_view>
#include <utility>

#include "core/event_sink.hpp"
#include "platform/single_instance.hpp"
#include "shell/app_context.hpp"
#include "shell/event_loop.hpp"

namespace orvane::self_update {

UpdaterConfig launcher_config(const shell::AppContext& context, const std::vector<std::string>& process_args,
                              shell::EventLoop& loop, core::EventSink& events, platform::SingleInstance* instance,
                              runtime::Runtime& rt) {
  UpdaterConfig config;
  config.runtime = &rt;
  config.endpoints = context.plugins.updater_endpoints;
  config.pubkey = context.plugins.updater_pubkey;
  config.current_version = context.identity.version;
  config.product_name = context.identity.product_name;
  // The size check also covers an empty list, where begin() + 1 would be invalid.
  if (process_args.size() > 1) config.args.assign(process_args.begin() + 1, process_args.end());
  config.before_exit = [instance] {
    if (instance) instance->release();
  };
  config.exit_process = [&loop] { loop.exit(0); };
  // A progress event that cannot be delivered is ignored, so it does not stop the download.
  config.progress = [&events](const boundary::SelfUpdateProgress& progress) {
    (void)events.emit(boundary::self_update_progress_event, progress);
  };
  return config;
}

}  // namespace orvane::self_update
