#pragma once
// Running a sweep from a command: on the blocking pool, with the change event
// after a successful run (also when it changed nothing).

#include <exception>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>

#include <boost/asio/awaitable.hpp>

#include "accelerator/sweep.hpp"
#include "runtime/runtime.hpp"

namespace orvane::core {
class EventSink;
}

namespace orvane::accelerator {

// Blocking work whose result is std::expected<T, std::string>, run on the
// pool; an exception it throws becomes the error text.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> on_pool(runtime::Runtime& rt, F fn) {
  try {
    auto work = rt.blocking(std::move(fn));
    auto result = co_await std::move(work);
    co_return result;
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string(e.what()));
  }
}

// One project, or every known project with none.
boost::asio::awaitable<std::expected<SweepReport, std::string>> link_and_notify(
    core::EventSink& events, runtime::Runtime& rt, kpm::ConfigLock config_lock,
    std::optional<std::filesystem::path> project);

}  // namespace orvane::accelerator
