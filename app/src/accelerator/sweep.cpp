/*
 * Walks the projects once and either links or unlinks them, depending on the preferences. Both
 * passes edit the linked map inside the loaded preferences and note each project's result in the
 * report, and the preferences are then saved in one go. The map holds the settings a project had
 * before it was linked, so entries are dropped only when there is nothing left to give back.
 */
#include "accelerator/sweep.hpp"

#include <mutex>
#include <system_error>

#include "accelerator/host_context.hpp"
#include "accelerator/prefs.hpp"
#include "accelerator/project_status.hpp"
#include "kpm-core/accelerator/link.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/semver.hpp"
#include "kpm-core/unicode.hpp"
#include "kpm/folder_name.hpp"
#include "logging/logging.hpp"

namespace orvane::accelerator {

namespace {

namespace acc = kpm_core::accelerator;
namespace stdfs = std::filesystem;
using Linked = records::OrderedMap<acc::LinkedProject>;

// With no project asked for, the sweep covers all of them.
bool names(const std::optional<stdfs::path>& wanted, const std::string& path) {
  return !wanted || acc::same_project(*wanted, path);
}

// A version that cannot be read and a version that is absent both come out as none, and linking
// goes on without it.
std::optional<kpm_core::semver::UnityVersion> unity_version(const stdfs::path& project) {
  auto version = kpm_core::project::read_editor_version(project);
  if (!version || !*version) return std::nullopt;
  return kpm_core::semver::UnityVersion::parse((*version)->editor_version);
}

void link_pass(const acc::AcceleratorPrefs& settings, const std::vector<std::string>& projects,
               const std::string& endpoint, const std::optional<stdfs::path>& wanted, Linked& linked,
               SweepReport& report) {
  for (const std::string& path : projects) {
    if (!names(wanted, path)) continue;
    const stdfs::path folder(path);
    if (!kpm_core::project::require_unity_project(folder)) continue;
    // Checked before anything is written: a project that Unity holds open is reported and left as
    // it is.
    if (open_in_unity(folder)) {
      report.skipped.push_back(path);
      continue;
    }
    const std::string prefix = acc::namespace_prefix(settings.per_project_namespaces,
                                                     kpm::folder_name(folder).value_or(""), unity_version(folder));
    auto outcome = acc::link_project(folder, endpoint, prefix, settings.import_result_caching);
    if (!outcome) {
      report.errors.push_back({path, error_text(outcome.error())});
      continue;
    }
    if (!outcome->changed) {
      // The settings were already as wanted, so there are no earlier ones to keep. An existing
      // entry is left alone because it may hold the previous settings from the first link.
      if (!acc::find_linked(linked, folder)) linked.insert_or_assign(path, acc::LinkedProject{endpoint, prefix, {}});
      continue;
    }
    auto removed = acc::remove_linked(linked, folder);
    std::optional<acc::PreviousSettings> previous = outcome->previous;
    // The settings this link replaced come first. If it reports none, those of the removed entry
    // are carried over, so that a relink does not lose what unlinking has to restore.
    if (!previous && removed) previous = removed->second.previous;
    linked.insert_or_assign(path, acc::LinkedProject{endpoint, prefix, std::move(previous)});
    report.linked.push_back(path);
  }
}

// Entries survive only by being moved into kept, which replaces the map at the end. Each plain
// continue therefore forgets a project.
void unlink_pass(const std::optional<stdfs::path>& wanted, Linked& linked, SweepReport& report) {
  Linked kept;
  for (auto& [path, entry] : linked) {
    if (!names(wanted, path)) {
      kept.insert_or_assign(path, std::move(entry));
      continue;
    }
    const stdfs::path folder(path);
    std::error_code ec;
    if (!stdfs::is_directory(folder, ec)) continue;  // gone: forgotten
    if (open_in_unity(folder)) {
      report.skipped.push_back(path);
      kept.insert_or_assign(path, std::move(entry));
      continue;
    }
    auto settings = acc::read_project_settings(folder);
    if (!settings || !*settings || !kpm_core::eq_trimmed_ignore_case((*settings)->endpoint, entry.endpoint)) {
      continue;  // unreadable, or pointed elsewhere by the user: left alone and forgotten
    }
    auto outcome = acc::unlink_project(folder, entry.previous);
    if (!outcome) {
      report.errors.push_back({path, error_text(outcome.error())});
      // The entry stays, so that the previous settings are still known at another attempt.
      kept.insert_or_assign(path, std::move(entry));
      continue;
    }
    if (outcome->changed) report.unlinked.push_back(path);
  }
  linked = std::move(kept);
}

}  // namespace

std::expected<SweepReport, std::string> sweep_projects(kpm::ConfigLock config_lock,
                                                       const std::optional<stdfs::path>& project) {
  // Held from the load to the save, so that another holder of the lock cannot change the
  // preferences in between and have its change overwritten.
  std::lock_guard lock(config_lock);
  auto section = kpm::read_prefs();
  if (!section) return std::unexpected(std::move(section.error()));
  const HostContext ctx = host_context(*section);
  acc::AcceleratorPrefs& prefs = section->accelerator;

  SweepReport report;
  if (prefs.enabled && ctx.endpoint) {
    link_pass(prefs, section->projects, *ctx.endpoint, project, prefs.linked, report);
  } else {
    unlink_pass(project, prefs.linked, report);
  }
  // Saved even when some projects failed, since the others have already changed on disk.
  if (auto saved = kpm::save_prefs(*section); !saved) return std::unexpected(std::move(saved.error()));

  if (!report.linked.empty() || !report.unlinked.empty()) {
    LOG_INFO(log_target, "accelerator: projects swept",
             {{"linked", report.linked.size()},
              {"unlinked", report.unlinked.size()},
              {"skipped", report.skipped.size()},
              {"errors", report.errors.size()}});
  }
  return report;
}

}  // namespace orvane::accelerator
