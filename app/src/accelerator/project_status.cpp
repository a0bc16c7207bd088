/*
 * Fills in one project's status record step by step, from the path alone to what its files say. A
 * step that fails or finds nothing ends the work early, and the record goes back with the fields
 * set so far, so a caller gets a record and not a failure. The lock file check is shared with the
 * sweep, which leaves open projects alone.
 */
#include "accelerator/project_status.hpp"

#include "kpm-core/accelerator/link.hpp"
#include "kpm-core/errors.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/unicode.hpp"
#include "kpm/folder_name.hpp"
#include "platform/process.hpp"

namespace orvane::accelerator {

namespace acc = kpm_core::accelerator;

bool open_in_unity(const std::filesystem::path& project) { return platform::is_in_use(project / unity_lock_file); }

boundary::accelerator::AcceleratorProject project_status(
    const std::string& path, const records::OrderedMap<boundary::accelerator::LinkedProject>& linked,
    const std::optional<std::string>& endpoint) {
  const std::filesystem::path folder(path);
  boundary::accelerator::AcceleratorProject p;
  p.path = path;
  p.name = kpm::folder_name(folder).value_or(path);
  // Set before the folder is checked, so the answer is there even when the project turns out to be
  // unreadable.
  p.managed = acc::find_linked(linked, folder) != nullptr;

  if (auto project = kpm_core::project::require_unity_project(folder); !project) {
    p.error = project.error().message();
    return p;
  }
  if (auto version = kpm_core::project::read_editor_version(folder); version && *version) {
    p.unity_version = (*version)->editor_version;
  }
  p.open_in_unity = open_in_unity(folder);
  auto settings = acc::read_project_settings(folder);
  if (!settings) {
    p.error = settings.error().message();
    return p;
  }
  // Absent settings are not an error: the record goes back without the fields below.
  if (!*settings) return p;
  const acc::CacheServerSettings& s = **settings;
  p.supported = true;
  // With no endpoint known, a project never counts as linked, whatever its own settings say.
  p.linked = endpoint && kpm_core::eq_trimmed_ignore_case(s.endpoint, *endpoint);
  p.namespace_prefix = s.namespace_prefix;
  if (!s.endpoint.empty()) p.endpoint = s.endpoint;
  p.import_result_caching = s.import_result_caching;
  return p;
}

}  // namespace orvane::accelerator
