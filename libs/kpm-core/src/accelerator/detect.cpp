/*
 * Locates an installed accelerator: its program, install folder, data folder and service, and
 * separately the version its program prints. detect tries the caller's hints first, then the
 * service's command line, then the usual folders, and accepts a candidate only when it exists on
 * disk. What cannot be found stays empty instead of raising an error.
 */
#include "kpm-core/accelerator/detect.hpp"

#include <cstdlib>
#include <system_error>

#include "kpm-core/accelerator/config.hpp"
#include "support/env.hpp"
#include "support/text.hpp"
#include <platform/service_control.hpp>

namespace kpm_core::accelerator {

namespace stdfs = std::filesystem;

namespace {

// Metadata readable (links followed) and not a folder.
bool existing_file(const stdfs::path& p) {
  std::error_code ec;
  const auto s = stdfs::status(p, ec);
  return !ec && stdfs::exists(s) && !stdfs::is_directory(s);
}

// The error_code overload makes an unreadable or missing path count as "no folder" instead of
// throwing.
bool existing_folder(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_directory(p, ec);
}

}  // namespace

stdfs::path data_root() {
  if (auto pd = detail::env_nonempty("ProgramData")) return stdfs::path(*pd) / "Unity" / "accelerator";
  return "/var/lib/Unity/accelerator";
}

std::vector<stdfs::path> install_roots() {
  std::vector<stdfs::path> roots{"/opt/Unity/accelerator"};
  if (auto pf = detail::env_nonempty("ProgramFiles")) roots.push_back(stdfs::path(*pf) / "Unity" / "accelerator");
  return roots;
}

DetectedInstall detect(const InstallHints& hints, platform::ServiceControl& control) {
  const auto service = query_service(control);
  DetectedInstall found;

  // A hinted folder without the program in it is passed over, and the search goes on with the
  // service and the usual roots.
  if (hints.install_dir && existing_file(*hints.install_dir / executable_name)) {
    found.executable = *hints.install_dir / executable_name;
  } else if (service && existing_file(service->command.executable)) {
    found.executable = service->command.executable;
  } else {
    for (const auto& root : install_roots()) {
      if (existing_file(root / executable_name)) {
        found.executable = root / executable_name;
        break;
      }
    }
  }
  // Taken from the program that was actually found, so it can differ from the hint. It must be set
  // before the data folder search, whose last case reads it.
  if (found.executable) found.install_dir = found.executable->parent_path();

  // A hint or the service's own setting needs only to be an existing folder. The two guesses after
  // them must also hold the config file, since nothing else ties them to this install.
  if (hints.storage_dir && existing_folder(*hints.storage_dir)) {
    found.data_dir = *hints.storage_dir;
  } else if (service && service->command.persist_dir && existing_folder(*service->command.persist_dir)) {
    found.data_dir = *service->command.persist_dir;
  } else if (existing_file(data_root() / config_file_name)) {
    found.data_dir = data_root();
  } else if (found.install_dir && existing_file(*found.install_dir / config_file_name)) {
    found.data_dir = found.install_dir;
  }

  // Reported even when no program or data folder was found.
  if (service) found.service = DetectedService{service->name, service->state};
  return found;
}

DetectedInstall detect(const InstallHints& hints) {
  platform::SystemdServiceControl control;
  return detect(hints, control);
}

std::optional<std::string> installed_version(const stdfs::path& executable) {
  auto output = run_capture(executable, {}, std::chrono::seconds(10));
  if (!output) return std::nullopt;
  return parse_version_banner(*output);
}

// Takes the word after the prefix on the first line that has one: "Unity Accelerator v1.2.3 linux"
// gives "1.2.3". Other output lines before the banner are skipped.
std::optional<std::string> parse_version_banner(std::string_view output) {
  constexpr std::string_view prefix = "Unity Accelerator v";
  while (true) {
    const auto nl = output.find('\n');
    std::string_view line = output.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim(line);
    // 19 is the length of the prefix.
    if (line.size() >= 19 && line.starts_with(prefix)) {
      std::string_view rest = line.substr(prefix.size());
      std::size_t end = 0;
      while (end < rest.size()) {
        std::size_t len = 0;
        // Steps by whole code points, so white space outside ASCII ends the version too and no
        // character is cut in half.
        if (text::is_white_space(text::decode_at(rest, end, len))) break;
        end += len;
      }
      if (end > 0) return std::string(rest.substr(0, end));
    }
    // Tested after the line was examined, so a last line without a line feed still counts.
    if (nl == std::string_view::npos) return std::nullopt;
    output.remove_prefix(nl + 1);
  }
}

}  // namespace kpm_core::accelerator
