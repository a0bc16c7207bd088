#pragma once
// Unity as the creator area sees it: where Unity Hub is, which editors are
// installed with which build-support modules, the editor and modules a
// template needs, the Hub link that installs a missing editor, and opening a
// project in its editor.

#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "boundary/kpm_project_records.hpp"
#include "boundary/kpm_request_records.hpp"
#include "core/command.hpp"
#include "kpm-core/repo.hpp"
#include "kpm-core/semver.hpp"
#include "kpm-core/unity.hpp"
#include "kpm/launcher_parts.hpp"
#include "kpm/parts.hpp"

namespace orvane::kpm {

// Unity's public download page and its editor release service.
inline constexpr std::string_view unity_download_url = "https://unity.com/download";
inline constexpr std::string_view unity_releases_path = "/unity/editor/release/v1/releases";

// The build targets the editors list reports, in this order.
inline constexpr std::array<std::string_view, 6> build_target_ids = {"windows-mono", "windows-il2cpp", "mac-mono",
                                                                     "mac-il2cpp",   "linux-mono",     "linux-il2cpp"};

// The first of $ProgramFiles/Unity Hub/Unity Hub.exe,
// $LOCALAPPDATA/Programs/Unity Hub/Unity Hub.exe and /opt/unityhub/unityhub
// that is a regular file.
std::optional<std::filesystem::path> unity_hub_path();
// The same as the page shows it, with the download page. Never fails.
boundary::kpm::HubStatus find_unity_hub();

// The Hub and every installed editor with its build-target modules.
boundary::kpm::UnityInstallsView unity_lookup_blocking();

// The editor the project's ProjectVersion.txt names, whether it is installed
// (exact version text) and its Hub install link. Never fails.
boundary::kpm::RequiredEditor editor_for_project(const std::filesystem::path& project);

// Starts the project's editor with "-projectPath <project>" and puts the
// project first among the known ones. When that editor is not installed
// nothing starts: the answer tells which version the project needs.
std::expected<boundary::kpm::RequiredEditor, std::string> open_project_in_unity(const LauncherParts& launcher,
                                                                                const std::filesystem::path& project);

// The greatest offered version of the name that is not yanked: stable ones
// first, pre-releases only when there is no stable one. Equal versions: the
// later offer wins.
std::optional<std::pair<std::string, kpm_core::semver::Version>> latest_offered_version(
    const kpm_core::repo::ListingSet& set, std::string_view name);

// A full editor version: letters, digits and "." only, with a third part
// holding a letter (6000.5.9f1; not 6000.5 or 6000.5.9).
bool is_full_editor_version(std::string_view version);

// Where the release request goes, and how long it may take.
struct ReleaseService {
  std::string base{default_unity_release_base};
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
  std::chrono::milliseconds total_timeout = std::chrono::seconds(20);
};

// "unityhub://<version>/<revision>" with the revision the release service
// gives for a full editor version; none for every other version and on
// every failure.
boost::asio::awaitable<std::optional<std::string>> hub_install_link(std::string version, ReleaseService service = {});
// The same link read from one reply of the release service.
std::optional<std::string> install_link_from_releases(std::string_view version, std::string_view body);

// The editors as kpm_unity shows them.
std::vector<boundary::kpm::EditorInstall> unity_build_targets(
    const std::vector<kpm_core::unity::InstalledEditor>& editors);

// The page's commands.
Reply kpm_unity(Call& call);
// Whether Unity Hub is installed, and where.
Reply check_tool(Call&, boundary::Tool);
Reply kpm_open_in_unity(Call& call, std::string path);
boost::asio::awaitable<Reply> kpm_required_modules(Call& call, std::string template_name);
boost::asio::awaitable<Reply> kpm_required_editor(Call& call, std::string template_name);
boost::asio::awaitable<Reply> kpm_hub_install_link(Call& call, std::string version);

}  // namespace orvane::kpm
