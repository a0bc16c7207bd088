#pragma once
// The session store with what locking it and reading the session take, and
// the observers a sign-in awaits once it stored its new session.

#include <functional>

#include <boost/asio/awaitable.hpp>

#include "core/handles.hpp"
#include "orvane-launcher-core/session.hpp"
#include "runtime/async_mutex.hpp"

namespace orvane::core {

using SessionStarted = std::function<boost::asio::awaitable<void>()>;

// A sign-in stored its new session: awaited one after another, before the
// sign-in is reported finished.
void on_session_started(const SessionStore& store, SessionStarted fn);
boost::asio::awaitable<void> session_started(SessionStore store);

}  // namespace orvane::core
