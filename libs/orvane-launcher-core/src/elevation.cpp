/*
 * Makes an install folder writable for the current user, and asks for elevation only when a write
 * probe fails. ensure_install_root probes the folder, checks that it may be granted at all, then
 * has the launcher's own executable run elevated with a worker flag, the folder and the user's
 * uid. In that second process run_elevated_worker parses the arguments, repeats the check and
 * makes the grant; only its exit code is used afterwards. The first process then probes again with
 * its own rights, and that probe decides the result.
 */
#include "orvane-launcher-core/elevation.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/core.h>
#include <fmt/std.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "logging/logging.hpp"
#include "platform/elevation.hpp"
#include "records/utf8.hpp"

namespace fs = std::filesystem;

namespace orvane_launcher_core::elevation {

namespace {

// The operating system's own folders: never granted, nor anything inside
// them (an inherited grant there would open system files to the user).
constexpr std::string_view system_folders[] = {"/usr",   "/etc",    "/boot", "/bin", "/sbin", "/lib", "/lib32",
                                               "/lib64", "/libx32", "/srv",  "/run", "/proc", "/sys", "/dev"};
constexpr std::string_view program_folder_variables[] = {"ProgramFiles", "ProgramFiles(x86)", "ProgramData"};
// These are refused only as themselves or through an ancestor, so /opt is refused while /opt/games
// gets past this list.
constexpr std::string_view shared_folders[] = {"/opt", "/var", "/home", "/root", "/"};

// The folders that may be neither granted nor contained, in the order the
// refusal names the first match; read afresh on every check.
std::vector<std::string> protected_folders() {
  std::vector<std::string> out(std::begin(system_folders), std::end(system_folders));
  for (std::string_view name : program_folder_variables) {
    const char* v = std::getenv(std::string(name).c_str());
    if (v && *v) out.emplace_back(v);
  }
  out.insert(out.end(), std::begin(shared_folders), std::end(shared_folders));
  return out;
}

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

// The root locale keeps the result independent of the user's language; Turkish rules, for one,
// would lower "I" to a different letter.
std::string lower(const std::string& s) {
  std::string out;
  icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// Both sides of a comparison go through here, so links resolve alike: where /bin links to
// /usr/bin, it becomes "usr", "bin". Comparing whole components also keeps /usrlocal from matching
// /usr. The root and the empty part left by a trailing slash are skipped, so "/" gives an empty
// list.
std::vector<std::string> parts(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : normalise(p)) {
    const std::string s = c.string();
    if (s.empty() || s == "/") continue;
    out.push_back(lower(s));
  }
  return out;
}

bool starts_with(const std::vector<std::string>& whole, const std::vector<std::string>& head) {
  return head.size() <= whole.size() && std::equal(head.begin(), head.end(), whole.begin());
}

}  // namespace

// Tests both directions: first whether the target is a protected folder or one of its ancestors,
// then whether it lies inside a system folder. The target "/" has no parts, so it is a prefix of
// the first entry and is refused there.
std::expected<void, std::string> check_grant_target(const fs::path& folder) {
  const auto target = parts(folder);
  for (const std::string& guarded : protected_folders()) {
    if (starts_with(parts(guarded), target)) {
      return std::unexpected(fmt::format(
          "refusing to grant write access to {}: it contains or is the protected                      system "
          "directory {}. Choose a subdirectory or a different location.",
          folder.string(), guarded));
    }
  }
  for (std::string_view system : system_folders) {
    if (starts_with(target, parts(system))) {
      return std::unexpected(
          fmt::format("refusing to grant write access to {}: it lies inside the protected system directory {}. "
                      "Choose a different location.",
                      folder.string(), system));
    }
  }
  return {};
}

// The callback puts the same rules to the path the platform layer passes it, which need not be
// spelled like the one checked here.
std::expected<void, std::string> grant_write_access(const fs::path& folder, uid_t uid) {
  if (auto ok = check_grant_target(folder); !ok) return ok;
  auto granted =
      platform::grant_write_access(folder, uid, [](const fs::path& real) { return check_grant_target(real); });
  if (!granted) return std::unexpected(granted.error().full());
  return {};
}

// Returns nothing when this is not a worker start, so the caller carries on as usual. The order is
// fixed by ensure_install_root: args[2] is the folder and args[3] the account. With the flag
// present but either one missing, the command line is bad.
std::optional<int> run_elevated_worker(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[1] != worker_flag) return std::nullopt;
  if (args.size() < 4) return worker_bad_command_line;
  const std::string& folder = args[2];
  const std::string& account = args[3];
  if (!records::valid_utf8(folder) || !records::valid_utf8(account)) return worker_bad_command_line;

  auto uid = platform::parse_account(account);
  if (!uid) return worker_failed;
  return grant_write_access(folder, *uid) ? worker_granted : worker_failed;
}

// Creates the folder as a side effect, so a missing folder under a writable parent needs no
// elevation. O_NOFOLLOW makes the probe fail if a symbolic link already holds its name, instead of
// truncating what the link points to.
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

std::string elevation_error(const platform::ElevatedOutcome& outcome) {
  if (outcome.kind == platform::ElevatedOutcome::Kind::Cancelled) {
    return "elevation was cancelled - the install directory could not be created";
  }
  return fmt::format("failed to raise the elevation prompt: {}", outcome.message);
}

std::expected<void, std::string> ensure_install_root(const fs::path& folder) {
  return ensure_install_root(folder, platform::Elevation());
}

std::expected<void, std::string> ensure_install_root(const fs::path& folder, const platform::Elevation& elevation) {
  if (probe_writable(folder)) return {};
  // Checked before the prompt, so that a folder the worker would refuse never costs the user a
  // prompt.
  if (auto ok = check_grant_target(folder); !ok) return ok;
  const std::string dir = folder.string();
  LOG_INFO(log_target, "install root not writable - requesting elevation to create it and grant write access",
           {{"dir", dir}});

  // The account the grant is for: the real uid, which pkexec does not pass on.
  const uid_t account = ::getuid();
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return std::unexpected(std::string("could not resolve the launcher's own exe path"));

  const std::vector<std::string> args{std::string(worker_flag), dir, std::to_string(account)};
  const auto outcome = elevation.run_elevated(self, args);
  if (outcome.kind != platform::ElevatedOutcome::Kind::Exited) return std::unexpected(elevation_error(outcome));
  if (outcome.exit_code != 0)
    return std::unexpected(fmt::format("elevated setup failed (exit code {})", outcome.exit_code));
  // Exit code 0 only reports the worker's view; this asks whether the present account can really
  // write.
  if (!probe_writable(folder)) {
    return std::unexpected(fmt::format("install directory {} is still not writable after the elevation step", dir));
  }
  LOG_INFO(log_target, "install root prepared - future installs need no elevation", {{"dir", dir}});
  return {};
}

}  // namespace orvane_launcher_core::elevation
