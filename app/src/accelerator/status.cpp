/*
 * Gathers the status in stages, each feeding the next: the preferences give the host context, the
 * context gives the port for the metrics request, and context and metrics together go to the
 * machine probe. The inspection and the probe run through rt.blocking, while the HTTP request is
 * awaited on the coroutine's own executor. Facts about the platform are added last.
 */
#include "accelerator/status.hpp"

#include <exception>

#include <boost/asio/this_coro.hpp>

#include "accelerator/host_context.hpp"
#include "accelerator/machine.hpp"
#include "accelerator/machine_status.hpp"
#include "accelerator/prefs.hpp"
#include "kpm-core/registry.hpp"
#include "net/http.hpp"
#include "platform/service_control.hpp"
#include "runtime/runtime.hpp"

namespace orvane::accelerator {

namespace ba = boundary::accelerator;

boost::asio::awaitable<std::optional<ba::AgentMetrics>> fetch_metrics(std::uint16_t http_port) {
  auto executor = co_await boost::asio::this_coro::executor;
  net::http::ClientOptions options;
  options.user_agent = kpm_core::registry::user_agent();
  options.total_timeout = metrics_time_out;
  auto client = net::http::Client::create(executor, std::move(options));
  // A client that cannot be made counts the same as an agent that does not answer: the status is
  // still built, just without metrics.
  if (!client) co_return std::nullopt;
  net::http::Request request;
  request.url = "http://127.0.0.1:" + std::to_string(http_port) + "/metrics";
  // The agent's metrics are a few lines; more is no answer of its.
  auto fetching = client->fetch(std::move(request), 1uz << 20);
  auto answer = co_await std::move(fetching);
  if (!answer) co_return std::nullopt;
  co_return ba::metrics_from_answer(answer->head.status, answer->body);
}

boost::asio::awaitable<std::expected<ba::AcceleratorStatus, std::string>> status(runtime::Runtime& rt, bool light,
                                                                                 AcceleratorParts accelerator) {
  std::shared_ptr<platform::ServiceControl> services = accelerator.machine->services;
  auto section = kpm::read_prefs();
  if (!section) co_return std::unexpected(std::move(section.error()));
  // The blocking stages return plain values, so a failure in them arrives as an exception at the
  // co_await and becomes the error text here.
  try {
    auto inspecting = rt.blocking([prefs = std::move(*section), services] { return host_context(prefs, *services); });
    HostContext ctx = co_await std::move(inspecting);
    std::optional<ba::AgentMetrics> metrics;
    if (!light && ctx.local && ctx.installed()) {
      auto fetching = fetch_metrics(ctx.http_port);
      metrics = co_await std::move(fetching);
    }
    // The context is moved into the task and must not be read after this line. The version cache
    // travels along as its own copy of the pointer.
    auto probing = rt.blocking([ctx = std::move(ctx), metrics, light, versions = accelerator.versions] {
      return machine_status(ctx, metrics, light, *versions);
    });
    ba::AcceleratorStatus built = co_await std::move(probing);
    built.platform = accelerator.machine->platform;
    built.can_install_here = accelerator.machine->can_install_here;
    co_return built;
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string(e.what()));
  }
}

}  // namespace orvane::accelerator
