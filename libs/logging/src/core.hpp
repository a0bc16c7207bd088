#pragma once
// What the stack, the capture and the facade share inside the library.

#include <memory>
#include <shared_mutex>

#include "logging/stack.hpp"

namespace logging::detail {

struct ReloadableFilter {
  explicit ReloadableFilter(Filter f) : filter(std::move(f)) {}
  mutable std::shared_mutex mu;
  Filter filter;
};

struct FileSink {
  virtual ~FileSink() = default;
  virtual void push(int day, std::string line) noexcept = 0;
};

struct Core {
  std::shared_ptr<ReloadableFilter> filter;
  EventFilter event_filter;
  bool write_stdout = false;
  bool color = false;
  std::function<void(std::string_view)> stdout_writer;
  std::shared_ptr<FileSink> file;
  Clock clock;
  EventSink event_sink;
};

// Makes `core` the installed stack (null: none) and returns the one it replaces.
std::shared_ptr<Core> exchange_core(std::shared_ptr<Core> core);

// Days since the Unix epoch of the UTC date of `t`.
int utc_day(std::chrono::system_clock::time_point t) noexcept;

}  // namespace logging::detail
