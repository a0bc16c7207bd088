#pragma once
// Who hears that the package updates of local projects may have changed: the
// connected local programs. The package side only publishes the change; the
// side that talks to local programs implements the listener and registers it
// at setup.

#include <memory>

#include <boost/asio/awaitable.hpp>

namespace orvane::kpm {

class UpdateNotices {
 public:
  virtual ~UpdateNotices() = default;
  // Tells every listener about its project's updates; ends when all are told.
  virtual boost::asio::awaitable<void> updates_changed() = 0;
};

// The listener's notice; nothing to do without one.
boost::asio::awaitable<void> publish_update_change(std::shared_ptr<UpdateNotices> notices);

}  // namespace orvane::kpm
