/*
 * Checks a template before it is saved and returns the first problem found as a message for the
 * user. The cheap checks of the text come first, and the caller's lookup of taken ids runs last.
 */
#include "boundary/kpm_registry_records.hpp"

#include "kpm-core/manifest.hpp"
#include "kpm-core/semver.hpp"
#include <base/ascii.hpp>

namespace boundary::kpm {

std::expected<void, std::string> check_template_save(const TemplateDefinition& definition,
                                                     const std::optional<std::string>& original_id,
                                                     const std::function<bool(std::string_view id)>& id_taken) {
  if (!kpm_core::manifest::is_reverse_dns_name(definition.id)) {
    return std::unexpected("`" + definition.id +
                           "` is not a valid template id (reverse-DNS, like com.example.my-setup)");
  }
  // A base of nothing but whitespace counts as missing.
  if (base::trim(definition.base).empty()) return std::unexpected(std::string("a template needs a base"));
  for (const auto& [package, range] : definition.kpm_dependencies) {
    if (!kpm_core::semver::parse_range(range)) {
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): returns, so it is built once per call
      return std::unexpected("`" + range + "` for " + package + " is not a semver range");
    }
  }
  // The former id is checked as well, by the looser safe-name rule rather than the reverse-DNS
  // one.
  if (original_id && !kpm_core::manifest::is_safe_name(*original_id)) {
    return std::unexpected("`" + *original_id + "` is not a template id");
  }
  // Saving under the same id is an edit, so the id being taken is expected. A new template or a
  // changed id must be free, though an empty `id_taken` skips that test.
  const bool renamed_onto_itself = original_id && *original_id == definition.id;
  if (!renamed_onto_itself && id_taken && id_taken(definition.id)) {
    return std::unexpected("a template " + definition.id + " already exists");
  }
  return {};
}

std::string to_text(const RemoteReason& reason) { return reason.text(); }

}  // namespace boundary::kpm
