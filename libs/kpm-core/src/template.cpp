/*
 * Parses a template definition by handing its text to the typed record reader.
 */
#include "kpm-core/template.hpp"

namespace kpm_core::templates {

std::expected<TemplateDefinition, records::Error> TemplateDefinition::parse(std::string_view text) {
  return records::from_text<TemplateDefinition>(text);
}

}  // namespace kpm_core::templates
