#pragma once
// The API endpoints in force and the defaults they started from, behind a
// blocking read-write lock held only for short reads and replacements.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/config.hpp"

namespace orvane::core {

class ApiEndpoints {
 public:
  // The defaults are the endpoints in force at start.
  ApiEndpoints() : ApiEndpoints(config::ApiConfig{}) {}
  explicit ApiEndpoints(config::ApiConfig in_force) : ApiEndpoints(in_force, in_force) {}
  ApiEndpoints(config::ApiConfig in_force, config::ApiConfig defaults)
      : parts_(std::make_shared<Parts>(std::move(in_force), std::move(defaults))) {}

  config::ApiConfig get() const {
    std::shared_lock lock(parts_->mutex);
    return parts_->in_force;
  }
  std::string base_url() const { return get().base_url; }
  std::string auth_url() const { return get().auth_url; }
  void replace(config::ApiConfig api) const {
    std::unique_lock lock(parts_->mutex);
    parts_->in_force = std::move(api);
  }
  // What the configuration said before any override.
  const config::ApiConfig& defaults() const { return parts_->defaults; }

 private:
  struct Parts {
    Parts(config::ApiConfig f, config::ApiConfig d) : in_force(std::move(f)), defaults(std::move(d)) {}
    mutable std::shared_mutex mutex;
    config::ApiConfig in_force;
    const config::ApiConfig defaults;
  };
  std::shared_ptr<Parts> parts_;
};

}  // namespace orvane::core
