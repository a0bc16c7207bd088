#pragma once
// The back half of every project change: resolve the desired state, stop
// when a source needs the user's approval, otherwise install and report. And
// the runner that carries such a step out on the blocking pool, inside an
// event loop of its own, so a long install never holds a runtime worker.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "boundary/kpm_project_records.hpp"
#include "kpm-core/context.hpp"
#include "kpm-core/errors.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/resolver.hpp"
#include "kpm-core/template.hpp"
#include "kpm-core/template_create.hpp"

namespace orvane::kpm {

// An added package whose repository the user chose: the lock it had before
// the command (none when it was not locked). The command locks a placeholder
// in its place to steer the resolution; the install gets this back.
struct RepositoryPin {
  std::string name;
  std::optional<kpm_core::project::LockedPackage> previous;
};

struct PlanInput {
  kpm_core::resolver::ResolveOptions options;
  kpm_core::project::ProjectManifest manifest;
  std::optional<RepositoryPin> pin;
};

struct CreateStepInput {
  kpm_core::templates::TemplateSource source;
  kpm_core::templates::CreateOptions options;
};

// "repo:<listing URL>" for a third-party package, else "publisher:<id>";
// a package of any other level without a publisher cannot be approved.
std::expected<std::string, std::string> approval_key(std::string name, kpm_core::errors::TrustLevel level,
                                                     std::string_view listing_url,
                                                     std::optional<std::string_view> publisher);
// The item the page shows for a package held back by the approval gate.
std::expected<boundary::kpm::PendingApproval, std::string> pending_approval_of(
    const kpm_core::errors::NotApproved& held);

// Resolves; "needsApproval" (one item per key) writes nothing. Otherwise the
// pin is undone, the resolution installed, and "applied" reports it.
boost::asio::awaitable<std::expected<boundary::kpm::ChangeOutcome, std::string>> apply_plan(
    kpm_core::Context context, std::filesystem::path project, PlanInput input);

// Resolves only: true when nothing needs approval.
boost::asio::awaitable<std::expected<bool, std::string>> probe_approvals(kpm_core::Context context,
                                                                         std::filesystem::path project,
                                                                         PlanInput input);

// The creation of a project from a template, its result unchanged.
boost::asio::awaitable<std::expected<kpm_core::templates::CreatedProject, kpm_core::errors::Error>>
create_from_template_step(kpm_core::Context context, std::filesystem::path project, CreateStepInput input);

namespace detail {
// Runs the task to its end on a fresh single-threaded event loop on one
// thread of the context's blocking pool, and waits there. A task that
// throws, a loop that cannot be made and a pool job that fails give their
// text.
boost::asio::awaitable<std::expected<void, std::string>> run_on_pool_loop(
    kpm_core::Context context, std::move_only_function<boost::asio::awaitable<void>()> task);

template <class R, class Step, class Input>
boost::asio::awaitable<void> run_into(std::optional<R>* out, Step step, kpm_core::Context context,
                                      std::filesystem::path project, Input input) {
  auto running = step(context, project, std::move(input));
  out->emplace(co_await std::move(running));
}

template <class A>
struct Awaited;
template <class T>
struct Awaited<boost::asio::awaitable<T>> {
  using type = T;
};
}  // namespace detail

// The step with a copy of the context and project, on its own runtime (see
// above). Blocking work inside it still goes to the shared pool through
// `context.runtime`. The step's own result comes back unchanged; the runner's
// failure is the error.
template <class Step, class Input>
auto run_on_own_runtime(kpm_core::Context context, std::filesystem::path project, Step step, Input input)
    -> boost::asio::awaitable<
        std::expected<typename detail::Awaited<std::invoke_result_t<Step&, const kpm_core::Context&,
                                                                    const std::filesystem::path&, Input>>::type,
                      std::string>> {
  using R = typename detail::Awaited<
      std::invoke_result_t<Step&, const kpm_core::Context&, const std::filesystem::path&, Input>>::type;
  std::optional<R> out;
  auto running =
      detail::run_on_pool_loop(context, [&out, step, ctx = context, dir = project, in = std::move(input)]() mutable {
        return detail::run_into<R>(&out, step, std::move(ctx), std::move(dir), std::move(in));
      });
  auto ran = co_await std::move(running);
  if (!ran) co_return std::unexpected(std::move(ran.error()));
  co_return std::move(*out);
}

// A step whose result is itself a result or its text, with the runner's
// failure folded in.
template <class T>
std::expected<T, std::string> flatten(std::expected<std::expected<T, std::string>, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(*result);
}

}  // namespace orvane::kpm
