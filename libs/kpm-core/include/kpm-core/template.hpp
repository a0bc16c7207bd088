#pragma once

// Template definitions (`template.kpmtemplate`). The namespace is
// `templates`: `template` is a keyword here.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <records/records.hpp>

namespace kpm_core::templates {

struct TemplateDefinition {
  std::uint32_t kpm_template = 0;
  std::string id;
  std::optional<std::string> display_name;
  std::optional<std::string> description;
  std::string base;
  std::optional<std::string> unity;
  records::OrderedMap<std::string> kpm_dependencies;
  std::vector<std::string> repositories;
  std::vector<std::string> unity_packages;
  std::optional<std::string> updated_at;
  records::OrderedMap<records::Value> other_keys;

  static std::expected<TemplateDefinition, records::Error> parse(std::string_view text);
};

}  // namespace kpm_core::templates

template <>
struct records::Codec<kpm_core::templates::TemplateDefinition>
    : records::Record<kpm_core::templates::TemplateDefinition> {
  using T = kpm_core::templates::TemplateDefinition;
  static constexpr std::string_view name = "TemplateDefinition";
  static constexpr auto other_keys = &T::other_keys;
  // Written in this order; optional members only when present, lists and the
  // dependency map only when not empty, other keys last.
  static constexpr auto fields = std::tuple(
      field<&T::kpm_template>("kpmTemplate"), field<&T::id>("id"),
      field<&T::display_name>("displayName").optional().omit_if_absent(),
      field<&T::description>("description").optional().omit_if_absent(), field<&T::base>("base"),
      field<&T::unity>("unity").optional().omit_if_absent(),
      field<&T::kpm_dependencies>("kpmDependencies").optional().omit_if_empty(),
      field<&T::repositories>("repositories").optional().omit_if_empty(),
      field<&T::unity_packages>("unityPackages").optional().omit_if_empty(),
      field<&T::updated_at>("updatedAt").optional().omit_if_absent());
};
