/*
 * Gets the device description from the core library and converts it to the boundary record, moving
 * the strings across instead of copying them.
 */
#include "auth/device.hpp"

#include "orvane-launcher-core/hardware.hpp"
#include "runtime/runtime.hpp"

namespace orvane::auth {

namespace hw = orvane_launcher_core::hardware;

namespace {

boundary::LauncherDeviceInput to_boundary(hw::LauncherDeviceInput in) {
  boundary::LauncherDeviceInput out;
  out.label = std::move(in.label);
  out.os = std::move(in.os);
  // Without identifiers `out.hardware` keeps its default. HardwareIds is filled by position, so
  // this order must follow the record's field order; swapping two fields of the same type would
  // still compile.
  if (in.hardware) {
    auto& ids = *in.hardware;
    out.hardware =
        boundary::HardwareIds{std::move(ids.machine_guid), std::move(ids.smbios_uuid), std::move(ids.baseboard_serial),
                              std::move(ids.disk_serial), std::move(ids.cpu_id)};
  }
  return out;
}

}  // namespace

boost::asio::awaitable<boundary::LauncherDeviceInput> device_input(hw::HardwareIdCache& hardware, runtime::Runtime& rt,
                                                                   runtime::Clock& clock) {
  auto describing = hw::device_input(hardware, rt, clock);
  hw::LauncherDeviceInput in = co_await std::move(describing);
  co_return to_boundary(std::move(in));
}

}  // namespace orvane::auth
