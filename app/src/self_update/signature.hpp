#pragma once
// The installer's signature: minisign over the bytes with the configured
// key, and the version its trusted comment names.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "self_update/staged_update.hpp"

namespace orvane::self_update {

std::expected<void, std::string> verify_update(std::string_view pubkey, const LauncherUpdate& update,
                                               std::span<const std::uint8_t> installer);

}  // namespace orvane::self_update
