/*
 * Runs a service action as a chain that stops at its first failure. The command reads the
 * preferences, finds the installation, turns the word into a list of actions and hands that to the
 * job, which performs each one and waits on the port. Only a job that succeeded leads to the
 * change event and the full status. Service calls and port probes go through on_pool, and the
 * coroutine awaits their results.
 */
#include "accelerator/service.hpp"

#include <utility>

#include <fmt/format.h>

#include "accelerator/host_context.hpp"
#include "accelerator/link_and_notify.hpp"
#include "accelerator/prefs.hpp"
#include "accelerator/status.hpp"
#include "core/event_sink.hpp"
#include "kpm-core/accelerator/metrics.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace orvane::accelerator {

namespace {

namespace ba = boundary::accelerator;
using Outcome = platform::ElevatedOutcome;

// Only an exit with code 0 passes. A stop that exits with code 5 gives "sc stop failed with code
// 5", while a failure to run at all passes on the outcome's own message.
std::expected<void, std::string> judged(std::string_view action, const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::Kind::Exited:
      if (outcome.exit_code == 0) return {};
      return std::unexpected(fmt::format("sc {} failed with code {}", action, outcome.exit_code));
    case Outcome::Kind::Cancelled: return std::unexpected(std::string(prompt_dismissed_text));
    case Outcome::Kind::Failed: break;
  }
  return std::unexpected(outcome.message);
}

}  // namespace

std::optional<std::vector<std::string>> service_actions(std::string_view action) {
  if (action == "start") return std::vector<std::string>{"start"};
  if (action == "stop") return std::vector<std::string>{"stop"};
  if (action == "restart") return std::vector<std::string>{"stop", "start"};
  return std::nullopt;
}

// The strings and the service manager are taken by value because the coroutine suspends and still
// needs them afterwards. The runtime and the clock are references, so they must outlive the job.
boost::asio::awaitable<std::expected<void, std::string>> service_job(runtime::Runtime& rt, runtime::Clock& clock,
                                                                     std::shared_ptr<platform::ServiceControl> services,
                                                                     std::string name, std::vector<std::string> actions,
                                                                     std::uint16_t port) {
  for (const std::string_view action : actions) {
    const bool start = action == "start";
    auto acting = on_pool(rt, [services, name, start]() -> std::expected<Outcome, std::string> {
      return start ? services->start(name) : services->stop(name);
    });
    auto acted = co_await std::move(acting);
    // Failure has two layers: the call may give no outcome, or the outcome itself may be bad,
    // which judged decides. Both must pass before the port is worth waiting for.
    if (!acted) co_return std::unexpected(std::move(acted.error()));
    if (auto ok = judged(action, *acted); !ok) co_return ok;
    for (int round = 0; round < port_wait_rounds; ++round) {
      auto probing = on_pool(rt, [port]() -> std::expected<bool, std::string> {
        return kpm_core::accelerator::probe_port(port, port_wait_probe);
      });
      auto answered = co_await std::move(probing);
      if (!answered) co_return std::unexpected(std::move(answered.error()));
      // One comparison serves both directions: a start waits for true, a stop for false. A port
      // that never changes costs 40 pauses of 250 ms, 10 seconds plus the probes, and then the
      // next action runs.
      if (*answered == start) break;
      auto pausing = clock.sleep_for(port_wait_pause);
      co_await std::move(pausing);
    }
  }
  co_return std::expected<void, std::string>{};
}

boost::asio::awaitable<std::expected<ba::AcceleratorStatus, std::string>> service_command(
    core::EventSink& events, runtime::Runtime& rt, runtime::Clock& clock, AcceleratorParts parts, std::string action) {
  const std::shared_ptr<Machine> machine = parts.machine;
  auto prefs = kpm::read_prefs();
  if (!prefs) co_return std::unexpected(std::move(prefs.error()));
  auto inspecting = on_pool(rt, [section = std::move(*prefs), machine]() -> std::expected<HostContext, std::string> {
    return host_context(section, *machine->services);
  });
  auto ctx = co_await std::move(inspecting);
  if (!ctx) co_return std::unexpected(std::move(ctx.error()));
  // Tested before the action word, so without a service even an unknown word gets this answer.
  if (!ctx->install.service) co_return std::unexpected(std::string(no_service_text));
  auto actions = service_actions(action);
  if (!actions) co_return std::unexpected(fmt::format("unknown service action `{}`", action));
  auto running =
      service_job(rt, clock, machine->services, ctx->install.service->name, std::move(*actions), ctx->protobuf_port);
  auto ran = co_await std::move(running);
  if (!ran) co_return std::unexpected(std::move(ran.error()));
  events.emit(ba::changed_event);
  auto building = status(rt, false, parts);
  co_return co_await std::move(building);
}

}  // namespace orvane::accelerator
