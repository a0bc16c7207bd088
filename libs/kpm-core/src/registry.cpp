/*
 * Builds the user agent, "kpm/" followed by `kpm_version`, and reads error documents into
 * `Errors`.
 */
#include "kpm-core/registry.hpp"

#include "kpm-core/manifest.hpp"

namespace kpm_core::registry {

std::string user_agent() { return "kpm/" + std::string(kpm_version); }

std::expected<Errors, records::Error> Errors::parse(std::string_view text) { return records::from_text<Errors>(text); }

}  // namespace kpm_core::registry
