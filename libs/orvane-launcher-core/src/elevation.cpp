#include "orvane-launcher-core/elevation.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <fmt/core.h>
#include <fmt/std.h>

#include "records/utf8.hpp"
#include "platform/elevation.hpp"

namespace fs = std::filesystem;

namespace orvane_launcher_core::elevation {

namespace {

// The folders a grant may never open up to a user, nor anything above them.
constexpr std::array<std::string_view, 17> protected_folders = {
    "/",     "/bin",  "/boot", "/dev",  "/etc", "/home", "/lib", "/lib64", "/opt",
    "/proc", "/root", "/run",  "/sbin", "/srv", "/sys",  "/usr", "/var"};

// The canonical form of a path that may not exist yet: the deepest existing
// ancestor resolved, the missing parts put back in order.
fs::path normalise(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return p.lexically_normal();
  auto canon = fs::weakly_canonical(abs, ec);
  if (ec) return abs.lexically_normal();
  return canon.lexically_normal();
}

std::vector<std::string> parts(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    const std::string s = c.string();
    if (s.empty() || s == "/") continue;
    out.push_back(s);
  }
  return out;
}

}  // namespace

std::expected<void, std::string> check_grant_target(const fs::path& folder) {
  const auto target = parts(normalise(folder));
  for (std::string_view guarded : protected_folders) {
    const auto guarded_parts = parts(normalise(fs::path(guarded)));
    if (guarded_parts.size() >= target.size() &&
        std::equal(target.begin(), target.end(), guarded_parts.begin())) {
      return std::unexpected(fmt::format(
          "refusing to grant write access to {}: it contains or is the protected                      system "
          "directory {}. Choose a subdirectory or a different location.",
          folder.string(), guarded));
    }
  }
  return {};
}

std::optional<int> run_elevated_worker(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[1] != worker_flag) return std::nullopt;
  if (args.size() < 4) return worker_bad_command_line;
  const std::string& folder = args[2];
  const std::string& account = args[3];
  if (!records::valid_utf8(folder) || !records::valid_utf8(account)) return worker_bad_command_line;

  auto uid = platform::parse_account(account);
  if (!uid) return worker_failed;
  if (!check_grant_target(folder)) return worker_failed;
  auto granted = platform::grant_write_access(folder, *uid, [](const fs::path& real) { return check_grant_target(real); });
  return granted ? worker_granted : worker_failed;
}

bool probe_writable(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return false;
  const fs::path probe = folder / probe_file_name;
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  (void)::unlink(probe.c_str());
  ::close(fd);
  return true;
}

std::expected<void, std::string> ensure_install_root(const fs::path& folder) {
  if (probe_writable(folder)) return {};
  return std::unexpected(fmt::format("install directory {} is not writable", folder.string()));
}

}  // namespace orvane_launcher_core::elevation
