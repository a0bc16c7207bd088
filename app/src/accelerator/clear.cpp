/*
 * Empties the cache by one of two routes and answers with a fresh status. clear_command gathers
 * the preferences, the inspected host and the prefixes into a ClearWork; clear_cache_blocking then
 * picks the route on the pool: one elevated shell run over the cache folders, or a port probe
 * followed by a delete command for each namespace. The prefixes matter only to the second route.
 * The change event goes out after a clear that returned no error and before the status is built.
 */
#include "accelerator/clear.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "accelerator/host_context.hpp"
#include "accelerator/link_and_notify.hpp"
#include "accelerator/prefs.hpp"
#include "accelerator/service.hpp"
#include "accelerator/status.hpp"
#include "core/event_sink.hpp"
#include "kpm-core/accelerator/clear.hpp"
#include "kpm-core/accelerator/link.hpp"
#include "kpm-core/accelerator/metrics.hpp"
#include "kpm-core/accelerator/service.hpp"
#include "kpm-core/accelerator/storage.hpp"
#include "kpm-core/errors.hpp"
#include "logging/logging.hpp"
#include "records/utf8.hpp"
#include "runtime/runtime.hpp"

namespace orvane::accelerator {

namespace {

namespace acc = kpm_core::accelerator;
namespace ba = boundary::accelerator;
namespace stdfs = std::filesystem;
using Outcome = platform::ElevatedOutcome;

void add_prefix(std::vector<std::string>& out, const std::string& prefix) {
  if (prefix.empty() || std::find(out.begin(), out.end(), prefix) != out.end()) return;
  out.push_back(prefix);
}

std::string_view scope_word(ba::ClearScope scope) {
  switch (scope) {
    case ba::ClearScope::Shaders: return "shaders";
    case ba::ClearScope::Artifacts: return "artifacts";
    case ba::ClearScope::Metadata: return "metadata";
    case ba::ClearScope::Everything: break;
  }
  return "everything";
}

std::expected<ClearOutcome, std::string> clear_everything(const Machine& machine, const std::string& service,
                                                          const std::vector<stdfs::path>& dirs) {
  LOG_INFO(log_target, "accelerator: clearing the whole cache", {{"dirs", static_cast<std::uint64_t>(dirs.size())}});
  const Outcome outcome =
      machine.elevation.run_elevated(std::string(acc::clear_shell), acc::whole_cache_clear_args(service, dirs));
  // Only an exit code of 0 gets past this switch; a dismissed prompt and a failed run each return
  // their own text.
  switch (outcome.kind) {
    case Outcome::Kind::Exited:
      if (outcome.exit_code != 0) {
        return std::unexpected(
            fmt::format("PowerShell exited with code {} while clearing the cache.", outcome.exit_code));
      }
      break;
    case Outcome::Kind::Cancelled: return std::unexpected(std::string(prompt_dismissed_text));
    case Outcome::Kind::Failed: return std::unexpected(outcome.message);
  }
  ClearOutcome out;
  // Exit code 0 vouches for the removal: the folders handed to the run are the ones reported.
  for (const auto& dir : dirs) out.deleted_dirs.push_back(kpm_core::errors::display_path(dir));
  out.output = std::string(ba::whole_cache_cleared);
  return out;
}

ClearOutcome clear_namespaces(const ClearWork& work) {
  ClearOutcome out;
  out.namespaces = acc::namespace_names(work.scope, work.prefixes);
  // A command that gives no answer does not stop the rest: its name stays in namespaces and its
  // output is no_answer_text. A name "x" answering "ok" adds the lines "> delete-namespace x" and
  // "ok".
  for (const auto& name : out.namespaces) {
    auto said =
        acc::run_capture(work.executable, acc::delete_namespace_args(work.address, name), namespace_command_limit);
    const std::string text = said ? std::string(records::trim_white_space(*said)) : std::string(no_answer_text);
    out.output.append("> delete-namespace ").append(name).append("\n").append(text).append("\n");
  }
  LOG_INFO(log_target, "accelerator: namespaces cleared",
           {{"count", static_cast<std::uint64_t>(out.namespaces.size())}, {"scope", scope_word(work.scope)}});
  return out;
}

}  // namespace

std::vector<std::string> namespace_prefixes(const kpm::LauncherPrefs& prefs) {
  std::vector<std::string> out;
  for (const auto& entry : prefs.accelerator.linked) add_prefix(out, entry.second.namespace_prefix);
  for (const auto& project : prefs.projects) {
    auto settings = acc::read_project_settings(stdfs::path(project));
    // Both a failed read and absent settings skip the project, so one bad folder does not cost the
    // others their prefixes.
    if (settings && *settings) add_prefix(out, (*settings)->namespace_prefix);
  }
  // Adds nothing when a link or project already named it: links with "a" and "default" plus a
  // project with "a" give just "a", "default".
  add_prefix(out, "default");
  return out;
}

std::expected<ClearOutcome, std::string> clear_cache_blocking(const Machine& machine, const ClearWork& work) {
  std::vector<stdfs::path> dirs;
  if (work.data_dir) dirs = acc::cache_dirs(*work.data_dir);
  // A non-empty dirs also proves that data_dir is set, which the dereference below relies on.
  // Without a service name, or for a narrower scope, the folders go unused.
  if (work.scope == ba::ClearScope::Everything && work.service && !dirs.empty()) {
    // The run has administrator rights: only what is still a real cache
    // folder directly inside the data folder goes to it.
    dirs = acc::still_cache_dirs(*work.data_dir, dirs);
    // When the filter leaves nothing, the same request falls through to the namespace route.
    if (!dirs.empty()) return clear_everything(machine, *work.service, dirs);
  }
  // The elevated route above is tried without this probe, so it does not depend on the port
  // answering.
  if (!acc::probe_port(work.port, clear_probe_limit)) return std::unexpected(std::string(not_running_text));
  return clear_namespaces(work);
}

boost::asio::awaitable<std::expected<ba::AcceleratorClearResult, std::string>> clear_command(core::EventSink& events,
                                                                                             runtime::Runtime& rt,
                                                                                             AcceleratorParts parts,
                                                                                             ba::ClearRequest request) {
  const std::shared_ptr<Machine> machine = parts.machine;
  auto prefs = kpm::read_prefs();
  if (!prefs) co_return std::unexpected(std::move(prefs.error()));
  auto inspecting = on_pool(rt, [section = *prefs, machine]() -> std::expected<HostContext, std::string> {
    return host_context(section, *machine->services);
  });
  auto ctx = co_await std::move(inspecting);
  if (!ctx) co_return std::unexpected(std::move(ctx.error()));
  // Required for both routes, though only the namespace commands run the executable.
  if (!ctx->install.executable) co_return std::unexpected(std::string(not_installed_text));

  ClearWork work;
  // An empty list counts as none given and gets the collected prefixes.
  if (request.prefixes && !request.prefixes->empty()) {
    work.prefixes = std::move(*request.prefixes);
  } else {
    work.prefixes = namespace_prefixes(*prefs);
  }
  work.address = acc::local_address(ctx->protobuf_port);
  work.executable = *ctx->install.executable;
  work.data_dir = ctx->install.data_dir;
  if (ctx->install.service) work.service = ctx->install.service->name;
  // Must be the port inside work.address: one is probed, the other is where the commands are sent.
  work.port = ctx->protobuf_port;
  work.scope = request.scope;
  auto clearing = on_pool(rt, [machine, work = std::move(work)] { return clear_cache_blocking(*machine, work); });
  auto cleared = co_await std::move(clearing);
  if (!cleared) co_return std::unexpected(std::move(cleared.error()));
  events.emit(ba::changed_event);
  auto building = status(rt, false, parts);
  auto view = co_await std::move(building);
  // A failure here concerns the status alone: by now the clear has run and the event is out.
  if (!view) co_return std::unexpected(std::move(view.error()));
  co_return ba::AcceleratorClearResult{std::move(cleared->namespaces), std::move(cleared->deleted_dirs),
                                       std::move(cleared->output), std::move(*view)};
}

}  // namespace orvane::accelerator
