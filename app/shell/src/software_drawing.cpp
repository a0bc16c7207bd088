/*
 * Tells whether EGL offers nothing but software rendering. A missing extension or entry point, a
 * failed query or an empty device list all answer false, so true needs at least one device and the
 * software mark on each.
 */
#include "software_drawing.hpp"

#include <string_view>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace shell {

namespace {

// Compares whole space-separated names, since a plain substring search would also accept a longer
// name that contains this one.
bool has_extension(const char* list, std::string_view name) {
  if (!list) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

// Listing the devices opens no display and loads no driver.
bool only_software_gl() {
  if (!has_extension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_device_enumeration")) return false;
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto query_device = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!query_devices || !query_device) return false;
  EGLint count = 0;
  // With a null array the call only reports how many devices there are.
  if (!query_devices(0, nullptr, &count) || count <= 0) return false;
  std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
  if (!query_devices(count, devices.data(), &count)) return false;
  // The second call may return fewer devices than were counted.
  devices.resize(static_cast<std::size_t>(count));
  for (EGLDeviceEXT device : devices)
    if (!has_extension(query_device(device, EGL_EXTENSIONS), "EGL_MESA_device_software")) return false;
  return !devices.empty();
}

}  // namespace shell
