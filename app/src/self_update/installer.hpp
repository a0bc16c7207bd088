#pragma once
// The installer's start: the bytes checked again, written into a private
// folder of their own, and started detached after the before-exit clean-up.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "self_update/staged_update.hpp"
#include "self_update/updater.hpp"

namespace orvane::self_update {

// What install checks before it writes anything: the signature over the
// bytes and the version it names, a program this build can start (an ELF
// executable or a "#!" script), and a version that can name a file.
std::expected<void, std::string> check_installer(std::string_view pubkey, const LauncherUpdate& update,
                                                 std::span<const std::uint8_t> installer);

// "<root>/<product>-<version>-updater-XXXXXX/<product>-<version>-installer",
// the folder private (0700) so nobody can swap the file between writing and
// starting it; `root` empty: the system's temporary folder. The folder stays:
// the installer runs from it.
std::expected<std::filesystem::path, std::string> place_installer(const std::filesystem::path& root,
                                                                  std::string_view product_name,
                                                                  std::string_view version,
                                                                  std::span<const std::uint8_t> installer);

// The installer's argument list (after the program).
std::vector<std::string> installer_args(const std::vector<std::string>& launcher_args);

// Checks and places the bytes, runs the before-exit clean-up, starts the
// installer and ends the launcher.
std::expected<void, std::string> install(const Updater& updater, const LauncherUpdate& update,
                                         std::span<const std::uint8_t> installer);

}  // namespace orvane::self_update
