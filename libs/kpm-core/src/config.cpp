/*
 * Parses configuration text into a Config through records::from_text, passing its error on.
 */
#include "kpm-core/config.hpp"

namespace kpm_core::config {

std::expected<Config, records::Error> Config::parse(std::string_view text) { return records::from_text<Config>(text); }

}  // namespace kpm_core::config
