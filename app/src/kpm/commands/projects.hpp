#pragma once
// The known Unity projects: one summary card per folder, the detail page of a
// project (its requests, locks, installed packages, updates, problems and
// editor), and adding and forgetting projects.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "boundary/kpm_project_records.hpp"
#include "core/command.hpp"
#include "kpm/launcher_parts.hpp"
#include "kpm/prefs.hpp"

namespace orvane::kpm {

// What the folder is now; trouble with it lands in `error`. Never fails.
boundary::kpm::ProjectSummary project_summary(const std::filesystem::path& project);
// One summary per path, in the same order (file work: for the blocking pool).
std::vector<boundary::kpm::ProjectSummary> project_summaries_blocking(const std::vector<std::string>& paths);

// Under the config lock: every known entry naming the same project removed,
// and config.json saved also when there was none.
std::expected<void, std::string> forget_project(ConfigLock config_lock, const std::filesystem::path& project);

// The list of known projects with the folder for new ones.
std::expected<boundary::kpm::ProjectsView, std::string> projects_view();

// Checks the folder, puts it first among the known projects, and describes it.
std::expected<boundary::kpm::ProjectSummary, std::string> add_project(const LauncherParts& launcher,
                                                                      const std::filesystem::path& project);

// The detail page of a project; opening it puts the project first.
boost::asio::awaitable<std::expected<boundary::kpm::ProjectDetail, std::string>> project_detail(
    LauncherParts launcher, std::filesystem::path project);

Reply kpm_projects(Call& call);
Reply kpm_project_add(Call& call, std::string path);
Reply kpm_project_forget(Call& call, std::string path);
boost::asio::awaitable<Reply> kpm_project(Call& call, std::string path);

}  // namespace orvane::kpm
