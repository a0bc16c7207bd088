/*
 * Pairs an update configuration with the running executable's path, or answers in words why it
 * cannot.
 */
#include "self_update/updater.hpp"

#include <system_error>

#include <fmt/format.h>

namespace orvane::self_update {

std::expected<Updater, std::string> Updater::build(UpdaterConfig config) {
  if (config.endpoints.empty()) return std::unexpected(std::string("no update endpoint is configured"));
  std::error_code ec;
  // The kernel's link names the running program whatever argv[0] or the working directory say.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(fmt::format("could not determine the launcher's executable path: {}", ec.message()));
  return Updater(std::move(config), std::move(exe));
}

}  // namespace orvane::self_update
