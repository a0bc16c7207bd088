#pragma once
// The Cancel of the package-manager jobs the page shows: each such job's
// context takes the current token, and a cancel ends every job holding it.
// Jobs started after a cancel take a fresh token.

#include <mutex>

#include "runtime/cancel.hpp"

namespace orvane::kpm {

class JobCancel {
 public:
  runtime::CancelToken current() const {
    std::lock_guard lock(mutex_);
    return token_;
  }
  void cancel_all() {
    runtime::CancelToken ending;
    {
      std::lock_guard lock(mutex_);
      ending = token_;
      token_ = runtime::CancelToken();
    }
    // Outside the lock: what a cancel runs may start a new job.
    ending.cancel();
  }

 private:
  mutable std::mutex mutex_;
  runtime::CancelToken token_;
};

}  // namespace orvane::kpm
