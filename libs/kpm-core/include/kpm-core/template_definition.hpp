#pragma once

// A project template's definition ("template.kpmtemplate", and the page's
// `definition` argument): one record, one codec, for the file and the window.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <records/records.hpp>

namespace kpm_core::template_ {

struct TemplateDefinition {
  std::uint32_t kpm_template = 1;  // format version; 1 is the only one read from a file
  std::string id;                  // reverse-DNS
  std::optional<std::string> display_name;
  std::optional<std::string> description;
  std::string base;  // another template's id, or a package name with an optional "@version"
  std::optional<std::string> unity;
  records::OrderedMap<std::string> kpm_dependencies;  // package name to range, in file order
  std::vector<std::string> repositories;
  std::vector<std::string> unity_packages;
  std::optional<std::string> updated_at;
  // Keys this version does not know, kept in the order read and written back last.
  records::OrderedMap<records::Value> other;
  friend bool operator==(const TemplateDefinition&, const TemplateDefinition&) = default;
};

}  // namespace kpm_core::template_

// Object only (other keys are kept); optional members are left out when absent or empty.
template <>
struct records::Codec<kpm_core::template_::TemplateDefinition> : records::Record<kpm_core::template_::TemplateDefinition> {
  using T = kpm_core::template_::TemplateDefinition;
  static constexpr std::string_view name = "TemplateDefinition";
  static constexpr auto other_keys = &T::other;
  static constexpr auto fields =
      std::tuple(field<&T::kpm_template>("kpmTemplate"), field<&T::id>("id"),
                 field<&T::display_name>("displayName").optional().omit_if_absent(),
                 field<&T::description>("description").optional().omit_if_absent(), field<&T::base>("base"),
                 field<&T::unity>("unity").optional().omit_if_absent(),
                 field<&T::kpm_dependencies>("kpmDependencies").optional().omit_if_empty(),
                 field<&T::repositories>("repositories").optional().omit_if_empty(),
                 field<&T::unity_packages>("unityPackages").optional().omit_if_empty(),
                 field<&T::updated_at>("updatedAt").optional().omit_if_absent());
};
