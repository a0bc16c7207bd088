/*
 * Finds Unity Hub and the installed editors, opens a project in its editor, and works out which
 * editor and modules a template needs. The lookups on disk run synchronously; the coroutines wait
 * for repository listings or for the release service. Both template commands load the listings,
 * let latest_offered_version choose a version, and read the requirements from the matching offer.
 * The install link takes its own path: the version text is checked, the service is asked, and its
 * reply is parsed separately from the request.
 */
#include "kpm/commands/unity.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

#include <boost/asio/this_coro.hpp>

#include "api/client.hpp"
#include "boundary/kpm_listing_records.hpp"
#include "boundary/kpm_request_records.hpp"
#include "kpm-core/errors.hpp"
#include "kpm-core/project.hpp"
#include "kpm-core/repo_client.hpp"
#include "kpm/listings.hpp"
#include "kpm/parts.hpp"
#include "kpm/touch_project.hpp"
#include "net/http.hpp"
#include "platform/process.hpp"

namespace orvane::kpm {

namespace fs = std::filesystem;
namespace unity = kpm_core::unity;
using boundary::kpm::RequiredEditor;

namespace {

// Follows links, so a link to a regular file counts. Any error, a missing file included, means no
// Hub at this path.
bool is_hub_file(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && fs::is_regular_file(status);
}

// Plain ranges keep these tests independent of the locale and valid for negative char values,
// which std::isalpha and its kin do not accept.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

boost::asio::awaitable<std::expected<kpm_core::repo::ListingSet, std::string>> loaded_listings(LauncherParts launcher) {
  auto preparing = listings(launcher, false);
  auto prepared = co_await std::move(preparing);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  auto loading = kpm_core::repo::load_listings(prepared->ctx, {});
  auto set = co_await std::move(loading);
  if (!set) co_return std::unexpected(set.error().message());
  co_return std::move(*set);
}

// The first offer of the chosen version; null when none is chosen.
const kpm_core::repo::ListingVersion* chosen_offer(const kpm_core::repo::ListingSet& set, std::string_view name) {
  // The choice comes back as text and version, not as an offer, so a second pass finds the offer
  // it belongs to. The returned pointer leads into the set, which must outlive it.
  const auto chosen = latest_offered_version(set, name);
  if (!chosen) return nullptr;
  for (const auto& offer : set.index.offers_of(name)) {
    const auto& v = *offer.version;
    // Both must match, so an offer whose version is written differently from the chosen one is
    // passed over.
    if (v.version_text() == chosen->first && v.version == chosen->second) return &v;
  }
  return nullptr;
}

}  // namespace

std::optional<fs::path> unity_hub_path() {
  std::vector<fs::path> candidates;
  // getenv gives null for an unset variable, and a path cannot be built from null; such a
  // candidate is left out.
  if (const char* pf = std::getenv("ProgramFiles")) candidates.push_back(fs::path(pf) / "Unity Hub" / "Unity Hub.exe");
  if (const char* local = std::getenv("LOCALAPPDATA"))
    candidates.push_back(fs::path(local) / "Programs" / "Unity Hub" / "Unity Hub.exe");
  // Where Unity's own Linux package puts the Hub.
  candidates.emplace_back("/opt/unityhub/unityhub");
  for (auto& candidate : candidates)
    if (is_hub_file(candidate)) return std::move(candidate);
  return std::nullopt;
}

boundary::kpm::HubStatus find_unity_hub() {
  boundary::kpm::HubStatus hub;
  hub.download_url = std::string(unity_download_url);
  if (auto found = unity_hub_path()) {
    hub.installed = true;
    hub.location = kpm_core::errors::display_path(*found);
  }
  return hub;
}

boundary::kpm::UnityInstallsView unity_lookup_blocking() {
  boundary::kpm::UnityInstallsView view;
  view.hub = find_unity_hub();
  view.editors = unity_build_targets(unity::installed_editors());
  return view;
}

RequiredEditor editor_for_project(const fs::path& project) {
  auto read = kpm_core::project::read_editor_version(project);
  // A failed read and a project that names no version end the same way, with an empty answer
  // instead of an error.
  if (!read || !*read) return {};
  const auto& version = **read;
  std::optional<std::string> installed;
  if (auto editor = unity::find_editor(unity::installed_editors(), version.editor_version))
    installed = kpm_core::errors::display_path(editor->path);
  return boundary::kpm::required_editor(version.editor_version, version.revision, std::move(installed));
}

std::expected<RequiredEditor, std::string> open_project_in_unity(const LauncherParts& launcher,
                                                                 const fs::path& project) {
  if (auto checked = kpm_core::project::require_unity_project(project); !checked)
    return std::unexpected(checked.error().message());
  RequiredEditor editor = editor_for_project(project);
  // A successful answer, not an error: the caller learns from the missing install that nothing was
  // started.
  if (!editor.installed) return editor;
  fs::path program(*editor.installed);
  // On macOS an editor is an application bundle, which is a folder; the executable to start lies
  // inside it, as in Unity.app/Contents/MacOS/Unity.
  if (program.extension() == ".app") program = program / "Contents" / "MacOS" / "Unity";
  platform::SpawnOptions options;
  options.program = program;
  options.args = {"-projectPath", project.string()};
  // Its own session and streams, reaped in the background: the launcher
  // neither waits for the editor nor keeps it as a child.
  options.detached = true;
  if (auto started = platform::spawn(options); !started)
    return std::unexpected("could not start " + kpm_core::errors::display_path(program) + ": " +
                           started.error().reason());
  // Reached only after the editor started, so a failed start leaves the known projects as they
  // were.
  if (auto recorded = touch_project(launcher, project); !recorded) return std::unexpected(std::move(recorded.error()));
  return editor;
}

std::optional<std::pair<std::string, kpm_core::semver::Version>> latest_offered_version(
    const kpm_core::repo::ListingSet& set, std::string_view name) {
  const auto offers = set.index.offers_of(name);
  // The second pass runs only if the first found nothing. Offers 1.2.0, 2.0.0-beta.1 and 1.10.0
  // give 1.10.0 in the first pass; a yanked 1.0.0 beside 1.1.0-rc.1 gives 1.1.0-rc.1 in the
  // second.
  for (const bool stable_only : {true, false}) {
    const kpm_core::repo::ListingVersion* best = nullptr;
    for (const auto& offer : offers) {
      const auto& v = *offer.version;
      if (v.yanked || (stable_only && v.version.is_prerelease())) continue;
      // Replacing whenever the new version is not smaller is what lets the later of two equal
      // offers win.
      if (best == nullptr || !(v.version < best->version)) best = &v;
    }
    if (best != nullptr) return std::make_pair(best->version_text(), best->version);
  }
  return std::nullopt;
}

bool is_full_editor_version(std::string_view version) {
  for (char c : version)
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '.') return false;
  std::size_t start = 0;
  // Steps over two dots to reach the third part. In 6000.5.9f1 they are at 4 and 6, so start
  // becomes 5 and then 7; 6000.5 has no second dot and is refused.
  for (int part = 0; part < 2; ++part) {
    const auto dot = version.find('.', start);
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
  std::string_view third = version.substr(start);
  // Cut at a further dot if there is one. For 6000.5.9f1 this leaves 9f1, whose f makes the
  // version full.
  third = third.substr(0, third.find('.'));
  for (char c : third)
    if (is_ascii_letter(c)) return true;
  return false;
}

boost::asio::awaitable<std::optional<std::string>> hub_install_link(std::string version, ReleaseService service) {
  // Refused before any request is made. The check also limits the text to letters, digits and
  // dots, which is why it can go into the query below without escaping.
  if (!is_full_editor_version(version)) co_return std::nullopt;
  auto executor = co_await boost::asio::this_coro::executor;
  net::http::ClientOptions options;
  options.user_agent = std::string(api::user_agent);
  options.connect_timeout = service.connect_timeout;
  options.total_timeout = service.total_timeout;
  auto client = net::http::Client::create(executor, options);
  if (!client) co_return std::nullopt;
  net::http::Request request;
  request.url = service.base + std::string(unity_releases_path) + "?version=" + version + "&limit=1";
  // One release is asked for; a page of them is a few KiB.
  auto fetching = client->fetch(std::move(request), 4uz << 20);
  auto reply = co_await std::move(fetching);
  if (!reply) co_return std::nullopt;
  co_return install_link_from_releases(version, reply->body);
}

std::optional<std::string> install_link_from_releases(std::string_view version, std::string_view body) {
  auto releases = records::from_text<boundary::kpm::Releases>(body);
  if (!releases) return std::nullopt;
  for (const auto& release : releases->results) {
    // The service may answer with other versions; only an exact match of the text is used.
    if (release.version != version) continue;
    const auto& revision = release.short_revision;
    // The first matching release decides: without a usable revision there is no link, and later
    // entries are not tried.
    if (!revision || revision->empty()) return std::nullopt;
    // The revision comes from the network and becomes part of the link, so one character that is
    // not a hex digit rejects it.
    for (char c : *revision)
      if (!is_hex_digit(c)) return std::nullopt;
    return boundary::kpm::hub_install_url(version, *revision);
  }
  return std::nullopt;
}

std::vector<boundary::kpm::EditorInstall> unity_build_targets(const std::vector<unity::InstalledEditor>& editors) {
  const std::vector<std::string> wanted(build_target_ids.begin(), build_target_ids.end());
  std::vector<boundary::kpm::EditorInstall> out;
  for (const auto& editor : editors) {
    boundary::kpm::EditorInstall view;
    view.version = editor.version;
    view.path = kpm_core::errors::display_path(editor.path);
    // An editor whose root folder cannot be determined stays in the list, with no modules looked
    // up for it.
    if (auto folder = unity::editor_root(editor)) view.modules = unity::installed_modules(*folder, wanted);
    out.push_back(std::move(view));
  }
  return out;
}

Reply kpm_unity(Call&) { return record_reply(unity_lookup_blocking()); }

// The tool argument is not consulted: the answer is about Unity Hub.
Reply check_tool(Call&, boundary::Tool) {
  auto hub = find_unity_hub();
  return record_reply(boundary::ToolStatus{hub.installed, std::move(hub.location), std::move(hub.download_url)});
}

Reply kpm_open_in_unity(Call& call, std::string path) {
  return reply_of(open_project_in_unity(launcher_parts(*call.state), fs::path(std::move(path))));
}

boost::asio::awaitable<Reply> kpm_required_modules(Call& call, std::string template_name) {
  auto loading = loaded_listings(launcher_parts(*call.state));
  auto set = co_await std::move(loading);
  if (!set) co_return shell::CommandReply::error_text(set.error());
  const std::string name = std::move(template_name);
  // The modules are a member only templates carry: read from the whole object.
  const auto* offer = chosen_offer(*set, name);
  // Kept in a local because the next call takes a pointer to it. Without an offer that pointer is
  // null, and the targets are worked out from the name alone.
  const auto manifest = offer ? std::optional(offer->listed_manifest()) : std::nullopt;
  const auto targets = unity::template_targets(name, manifest ? &*manifest : nullptr);
  co_return record_reply(unity::build_target_modules(unity::host_name, targets));
}

boost::asio::awaitable<Reply> kpm_required_editor(Call& call, std::string template_name) {
  auto loading = loaded_listings(launcher_parts(*call.state));
  auto set = co_await std::move(loading);
  if (!set) co_return shell::CommandReply::error_text(set.error());
  const auto* offer = chosen_offer(*set, std::move(template_name));
  const auto* manifest = offer ? &offer->manifest : nullptr;
  std::optional<std::string> editor;
  // With unity "2022.3" and unity_release "22f1" the answer is "2022.3.22f1"; without a release
  // part it stays "2022.3". No offer, or no unity field, gives an empty answer.
  if (manifest && manifest->unity) {
    editor = *manifest->unity;
    if (manifest->unity_release) *editor += "." + *manifest->unity_release;
  }
  co_return record_reply(editor);
}

boost::asio::awaitable<Reply> kpm_hub_install_link(Call& call, std::string version) {
  ReleaseService service;
  // Only the address comes from the launcher; the timeouts keep their defaults of 10 seconds to
  // connect and 20 in total.
  service.base = launcher_parts(*call.state).kpm.unity_release_base();
  auto asking = hub_install_link(std::move(version), std::move(service));
  auto link = co_await std::move(asking);
  co_return record_reply(link);
}

}  // namespace orvane::kpm
