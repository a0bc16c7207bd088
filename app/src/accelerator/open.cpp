#include "accelerator/open.hpp"

#include <optional>

#include <fmt/format.h>

#include "shell/shell.hpp"

namespace orvane::kpm::accelerator {

namespace {

std::expected<void, std::string> open_present(shell::Shell& app, const std::optional<std::string>& target,
                                              std::string_view missing) {
  if (!target) return std::unexpected(std::string(missing));
  return app.open_external(*target, std::nullopt);
}

}  // namespace

std::expected<void, std::string> open_target(shell::Shell& app, const boundary::accelerator::AcceleratorStatus& status,
                                             std::string_view what) {
  const auto& release = status.release;
  if (what == "docs") return app.open_external(release.docs_url, std::nullopt);
  if (what == "downloads") return app.open_external(release.downloads_page, std::nullopt);
  if (what == "terms") return app.open_external(release.terms_url, std::nullopt);
  if (what == "teams-terms") return app.open_external(release.teams_terms_url, std::nullopt);
  if (what == "dashboard") return open_present(app, status.dashboard_url, "No Accelerator is installed.");
  if (what == "install") return open_present(app, status.install_dir, "nothing to open");
  if (what == "storage") return open_present(app, status.storage_dir, "nothing to open");
  if (what == "installer") {
    if (!status.installer_path) return std::unexpected(std::string("nothing to open"));
    return app.reveal_in_folder(*status.installer_path);
  }
  return std::unexpected(fmt::format("nothing called `{}` to open", what));
}

}  // namespace orvane::kpm::accelerator
