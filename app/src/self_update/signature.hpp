#pragma once
// The installer's signature: minisign over the bytes or the file with the
// configured key, and the version its trusted comment names.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "self_update/staged_update.hpp"

namespace orvane::self_update {

std::expected<void, std::string> verify_update(std::string_view pubkey, const LauncherUpdate& update,
                                               std::span<const std::uint8_t> installer);

// The same over the installer file, read in pieces (blocking).
std::expected<void, std::string> verify_update_file(std::string_view pubkey, const LauncherUpdate& update,
                                                    const std::filesystem::path& installer);

}  // namespace orvane::self_update
