#pragma once
// The handle that swaps the level filter of the installed stack at run time,
// apart from the facade so that holding one costs no more than a pointer.

#include <expected>
#include <memory>
#include <utility>

namespace logging {

class Filter;  // logging/logging.hpp

// Why a reload failed.
enum class ReloadError { stack_gone };

namespace detail {
struct ReloadableFilter;
}

// Replacing the filter takes effect for every event logged afterwards, on
// every thread.
class LogReload {
 public:
  LogReload() = default;
  explicit LogReload(std::weak_ptr<detail::ReloadableFilter> target) : target_(std::move(target)) {}
  std::expected<void, ReloadError> reload(Filter filter) const;

 private:
  std::weak_ptr<detail::ReloadableFilter> target_;
};

}  // namespace logging
