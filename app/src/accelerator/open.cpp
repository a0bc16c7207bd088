/*
 * Maps a target name from the page to an address or folder in the status record and passes it to
 * the opener. The page sends only the name, so what gets opened is limited to what the status
 * holds. Release pages are opened directly, while the dashboard and folders can be absent and then
 * give an error text.
 */
#include "accelerator/open.hpp"

#include <optional>

#include <fmt/format.h>

#include "shell/opener.hpp"

namespace orvane::accelerator {

namespace {

// Gives `missing` as the error when the status has no such target, without calling the opener.
std::expected<void, std::string> open_present(shell::Opener& opener, const std::optional<std::string>& target,
                                              std::string_view missing) {
  if (!target) return std::unexpected(std::string(missing));
  return opener.open_external(*target, std::nullopt);
}

}  // namespace

std::expected<void, std::string> open_target(shell::Opener& opener,
                                             const boundary::accelerator::AcceleratorStatus& status,
                                             std::string_view what) {
  const auto& release = status.release;
  if (what == "docs") return opener.open_external(release.docs_url, std::nullopt);
  if (what == "downloads") return opener.open_external(release.downloads_page, std::nullopt);
  if (what == "terms") return opener.open_external(release.terms_url, std::nullopt);
  if (what == "teams-terms") return opener.open_external(release.teams_terms_url, std::nullopt);
  if (what == "dashboard") return open_present(opener, status.dashboard_url, "No Accelerator is installed.");
  if (what == "install") return open_present(opener, status.install_dir, "nothing to open");
  if (what == "storage") return open_present(opener, status.storage_dir, "nothing to open");
  // Revealed in its folder, not opened, so this path does not start the installer.
  if (what == "installer") {
    if (!status.installer_path) return std::unexpected(std::string("nothing to open"));
    return opener.reveal_in_folder(*status.installer_path);
  }
  // A name matched by no case ends here: "logs" gives "nothing called `logs` to open".
  return std::unexpected(fmt::format("nothing called `{}` to open", what));
}

}  // namespace orvane::accelerator
