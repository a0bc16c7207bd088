#include "auth/device.hpp"

#include "app_state.hpp"
#include "runtime/runtime.hpp"
#include "shell/shell.hpp"

namespace orvane::auth {

namespace hw = orvane_launcher_core::hardware;

namespace {

boundary::LauncherDeviceInput to_boundary(hw::LauncherDeviceInput in) {
  boundary::LauncherDeviceInput out;
  out.label = std::move(in.label);
  out.os = std::move(in.os);
  if (in.hardware) {
    auto& ids = *in.hardware;
    out.hardware = boundary::HardwareIds{std::move(ids.machine_guid), std::move(ids.smbios_uuid),
                                         std::move(ids.baseboard_serial), std::move(ids.disk_serial),
                                         std::move(ids.cpu_id)};
  }
  return out;
}

}  // namespace

boost::asio::awaitable<boundary::LauncherDeviceInput> device_input(AppState& state) {
  runtime::Runtime* rt = state.app ? state.app->state<runtime::Runtime>().get() : nullptr;
  if (!rt) {
    // No blocking pool to read on: describe the device without identifiers.
    boundary::LauncherDeviceInput bare;
    bare.label = hw::device_name();
    co_return bare;
  }
  auto describing = hw::device_input(*state.hardware, *rt, *state.clock);
  hw::LauncherDeviceInput in = co_await std::move(describing);
  co_return to_boundary(std::move(in));
}

}  // namespace orvane::auth
