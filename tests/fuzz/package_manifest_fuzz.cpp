// links: kpm_core
// Feeds arbitrary bytes to the package manager's readers of outside JSON:
// package.json (lenient and strict), a listing's version object, and the
// records it keeps in files (configuration, project manifests, template
// definitions). A record that reads must write back and read again to the
// same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kpm-core/config.hpp"
#include "kpm-core/manifest.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/template.hpp"
#include "records/records.hpp"

namespace {

template <class T>
void record(std::string_view bytes) {
  auto first = records::from_text<T>(bytes);
  if (!first) {
    if (first.error().message().empty()) std::abort();
    return;
  }
  auto text = records::to_text(*first);
  if (!text) std::abort();
  auto second = records::from_text<T>(*text);
  if (!second) std::abort();
  auto again = records::to_text(*second);
  if (!again || *again != *text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace manifest = kpm_core::manifest;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto m = manifest::parse_package_json(bytes)) {
    (void)manifest::normalize_for_pack(*m);
    (void)manifest::min_kpm_satisfied(*m);
  }
  (void)manifest::check_package_json(bytes);
  if (auto version = records::from_text<records::OrderedMap<records::RawJson>>(bytes)) {
    (void)manifest::PackageManifest::from_listing(*version);
    (void)kpm_core::project::collect_parsed_entries(*version);
  }

  (void)kpm_core::config::Config::parse(bytes);
  (void)kpm_core::project::ProjectManifest::parse(bytes);
  (void)kpm_core::project::MpmManifest::parse(bytes);
  (void)kpm_core::templates::read_definition(bytes);
  record<kpm_core::config::Config>(bytes);
  record<kpm_core::project::ProjectManifest>(bytes);
  record<kpm_core::project::MpmManifest>(bytes);
  record<kpm_core::templates::TemplateDefinition>(bytes);
  return 0;
}
