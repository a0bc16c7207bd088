#pragma once
// The installer's start: the downloaded file checked again, then started
// detached from its private folder after the before-exit clean-up.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "self_update/installer_file.hpp"
#include "self_update/staged_update.hpp"
#include "self_update/updater.hpp"

namespace orvane::self_update {

// What install checks before it starts anything (blocking): the signature
// over the file and the version it names, a program this build can start
// (an ELF executable or a "#!" script), and a version that can name a file.
std::expected<void, std::string> check_installer(std::string_view pubkey, const LauncherUpdate& update,
                                                 const std::filesystem::path& installer);
// The same over bytes held whole.
std::expected<void, std::string> check_installer(std::string_view pubkey, const LauncherUpdate& update,
                                                 std::span<const std::uint8_t> installer);

// The installer's argument list (after the program).
std::vector<std::string> installer_args(const std::vector<std::string>& launcher_args);

// Checks the file, runs the before-exit clean-up, starts the installer from
// its folder (which then stays) and ends the launcher. Blocking.
std::expected<void, std::string> install(const Updater& updater, const LauncherUpdate& update, InstallerFile installer);

}  // namespace orvane::self_update
