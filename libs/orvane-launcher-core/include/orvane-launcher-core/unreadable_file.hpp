#pragma once
// A stored file that could not be read is left in place at load, so nothing
// the user had is lost; the first save that would replace it moves it aside
// under a stamped name first.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "orvane-launcher-core/error_chain.hpp"

namespace orvane_launcher_core::unreadable_file {

// "<path>.unreadable-<YYYYmmddTHHMMSSZ>" for the UTC second given.
std::filesystem::path aside_path(const std::filesystem::path& path, std::int64_t unix_seconds);

// Notes that a load found this file unreadable and kept it.
void remember(const std::filesystem::path& path);

// Before a save replaces `path`: moves a remembered unreadable file aside,
// once. The name it went to; nothing when none was remembered or the file is
// already gone. A failed move is "move aside unreadable {path}" over the
// system error, and the file stays remembered.
std::expected<std::optional<std::filesystem::path>, ErrorChain> move_aside(const std::filesystem::path& path);

}  // namespace orvane_launcher_core::unreadable_file
