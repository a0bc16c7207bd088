/*
 * Holds the small decisions behind the project commands: the Unity Hub link for a missing editor,
 * the filter for offline notices, and who must be approved before a package is used.
 */
#include "boundary/kpm_project_records.hpp"

#include <algorithm>

namespace boundary::kpm {

std::string hub_install_url(std::string_view version, std::string_view revision) {
  std::string url = "unityhub://";
  url += version;
  url += '/';
  url += revision;
  return url;
}

RequiredEditor required_editor(std::optional<std::string> version, std::optional<std::string> revision,
                               std::optional<std::string> installed) {
  RequiredEditor e;
  // The link needs both parts, and must be built before they are moved from below.
  if (version && revision) e.hub_install_url = hub_install_url(*version, *revision);
  e.version = std::move(version);
  e.revision = std::move(revision);
  e.installed = std::move(installed);
  return e;
}

// Matches on the wording of the warning, so a change of that text must be made here too.
bool is_offline_notice(std::string_view warning) {
  return warning.find(": offline, using the listing cached") != std::string_view::npos;
}

void drop_offline_notices(std::vector<std::string>& warnings) {
  std::erase_if(warnings, [](const std::string& w) { return is_offline_notice(w); });
}

std::expected<PendingApproval, std::string> pending_approval(std::string package, Origin origin,
                                                             std::string_view repository,
                                                             std::optional<std::string_view> publisher) {
  PendingApproval a;
  a.origin = origin;
  if (origin == Origin::ThirdParty) {
    a.who = std::string(repository);
    // The prefixes "repo:" and "publisher:" are the ones parse_approval accepts, so a key made
    // here can be read back there.
    a.key = "repo:" + a.who;
  } else {
    // Only origins other than ThirdParty need a publisher; a missing and an empty one are refused
    // alike.
    if (!publisher || publisher->empty()) {
      return std::unexpected(package + " comes from " + std::string(repository) +
                             " with no publisher, so it cannot be approved; the registry must name its publisher");
    }
    a.who = std::string(*publisher);
    a.key = "publisher:" + a.who;
  }
  a.name = std::move(package);
  return a;
}

// The deletion itself succeeded; `permanent` only picks the first half of the sentence.
std::string list_error_text(bool permanent, std::string_view error) {
  std::string text = permanent ? "The project was deleted" : "The project is in the Recycle Bin";
  text += ", but it could not be taken off the list: ";
  text += error;
  text += ". Use Remove from list.";
  return text;
}

}  // namespace boundary::kpm
