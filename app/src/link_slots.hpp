#pragma once
// The two process-wide deep-link slots: a link that arrived before the page
// listened waits here until the page takes it. Storing replaces the previous
// link; taking leaves the slot empty.

#include <optional>
#include <string>

namespace orvane::links {

// The most recent call link (the text of the link).
void store_call_link(std::string link);
std::optional<std::string> take_call_link();

// The most recent package-manager link, as the JSON text of its `KpmLink`.
void store_kpm_link(std::string kpm_link_json);
std::optional<std::string> take_kpm_link();

}  // namespace orvane::links
