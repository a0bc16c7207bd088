#pragma once

// Laying a new Unity project down from a template chain: the template
// package is found in the repositories (or taken from an archive on disk),
// checked and unpacked into the target, and the chain's dependencies,
// repositories and `.unitypackage` imports are written into the project.
// Dependencies are not installed here.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "kpm-core/errors.hpp"
#include "kpm-core/template.hpp"

namespace kpm_core {
class Context;
}

namespace kpm_core::templates {

struct CreateOptions {
  // An editor version recorded instead of the template package's ("--unity").
  std::optional<std::string> unity;
  // Where template ids are looked up; none means the context's templates folder.
  std::optional<std::filesystem::path> templates_dir;
  // Go ahead with a template package whose source is not approved.
  bool approve = false;
};

struct CreatedProject {
  std::filesystem::path project;
  std::string name;  // the template package's, as its manifest gives them
  std::string version;
  std::vector<std::string> templates;          // chain ids, the starting one first
  std::vector<std::filesystem::path> imports;  // copies under KpmImport, in copy order
  std::vector<std::string> warnings;           // in the order they arose
};

// The target must be missing or an empty folder; it is checked before
// anything is fetched. The download lands in a private temporary folder that
// is removed however the job ends; a job that fails after unpacking leaves
// the target as far as it got. File work runs on the calling thread; the
// download needs `context.runtime`.
boost::asio::awaitable<std::expected<CreatedProject, errors::Error>> create_project(Context context,
                                                                                    TemplateSource source,
                                                                                    std::filesystem::path target,
                                                                                    CreateOptions options);

}  // namespace kpm_core::templates
