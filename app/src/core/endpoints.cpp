/*
 * Keeps the API endpoints in force next to their defaults in one block that copies of the handle
 * share, so a replace() through one copy is seen by the others. Reads of the endpoints in force
 * return copies made under the shared lock.
 */
#include "core/endpoints.hpp"

#include <mutex>
#include <shared_mutex>

namespace orvane::core {

struct ApiEndpoints::Parts {
  Parts(config::ApiConfig f, config::ApiConfig d) : in_force(std::move(f)), defaults(std::move(d)) {}
  mutable std::shared_mutex mutex;
  config::ApiConfig in_force;
  const config::ApiConfig defaults;
};

ApiEndpoints::ApiEndpoints() : ApiEndpoints(config::ApiConfig{}) {}

ApiEndpoints::ApiEndpoints(config::ApiConfig in_force) : ApiEndpoints(in_force, in_force) {}

ApiEndpoints::ApiEndpoints(config::ApiConfig in_force, config::ApiConfig defaults)
    : parts_(std::make_shared<Parts>(std::move(in_force), std::move(defaults))) {}

config::ApiConfig ApiEndpoints::get() const {
  std::shared_lock lock(parts_->mutex);
  return parts_->in_force;
}

// base_url() and auth_url() lock separately, so a replace() can fall between them; a matching pair
// needs one get().
std::string ApiEndpoints::base_url() const { return get().base_url; }

std::string ApiEndpoints::auth_url() const { return get().auth_url; }

void ApiEndpoints::replace(config::ApiConfig api) const {
  std::unique_lock lock(parts_->mutex);
  parts_->in_force = std::move(api);
}

const config::ApiConfig& ApiEndpoints::defaults() const { return parts_->defaults; }

}  // namespace orvane::core
