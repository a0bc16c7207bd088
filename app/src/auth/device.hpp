#pragma once
// The device description that sign-in and session registration send: the
// computer's name, the operating system and the hashed hardware identifiers
// from the state's cache (the first read bounded to a few seconds).

#include <boost/asio/awaitable.hpp>

#include "boundary/session_records.hpp"

namespace runtime {
class Runtime;
class Clock;
}  // namespace runtime
namespace orvane_launcher_core::hardware {
class HardwareIdCache;
}

namespace orvane::auth {

// Never fails; without identifiers in time, `hardware` is null.
boost::asio::awaitable<boundary::LauncherDeviceInput> device_input(
    orvane_launcher_core::hardware::HardwareIdCache& hardware, runtime::Runtime& rt, runtime::Clock& clock);

}  // namespace orvane::auth
