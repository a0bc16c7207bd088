#pragma once
// After a sign-in, the attached programs that hold a grant get a child of
// the new session.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "auth/context.hpp"
#include "ipc/clients.hpp"

namespace orvane::ipc {

// A session the service refuses here ends the round: the others would be
// refused too.
boost::asio::awaitable<void> refresh_granted_clients(auth::AuthContext auth, std::shared_ptr<Sessions> sessions);

}  // namespace orvane::ipc
