#pragma once
// A new Unity project from a template: the folder is checked and made from
// the template (a stored one, a template file or archive, or a template
// package of the repositories), recorded first among the known projects, and
// the change step installs what it asks for.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "boundary/kpm_project_records.hpp"
#include "boundary/kpm_request_records.hpp"
#include "core/command.hpp"
#include "kpm/launcher_parts.hpp"

namespace orvane::kpm {

inline constexpr std::string_view bad_project_name_text = "choose a project name without slashes or special characters";

// The trimmed parent joined with the trimmed name; an empty name, "." or "..",
// or one holding / \ : * ? " < > | is refused.
std::expected<std::filesystem::path, std::string> new_project_folder(std::string_view parent_dir,
                                                                     std::string_view name);

// Under the project lock. A template package that needs approval answers
// "needsApproval" and records nothing; the approvals sent are kept whatever
// happens after they are saved.
boost::asio::awaitable<std::expected<boundary::kpm::CreateProjectResult, std::string>> create_project(
    LauncherParts launcher, boundary::kpm::CreateRequest request);

boost::asio::awaitable<Reply> kpm_create_project(Call& call, boundary::kpm::CreateRequest request);

}  // namespace orvane::kpm
