#include "self_update/installer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "platform/unique_fd.hpp"
#include "self_update/signature.hpp"
#include "self_update/texts.hpp"

namespace orvane::self_update {

namespace {

// The first bytes of the file (fewer when it is shorter).
std::expected<std::string, std::string> first_bytes(const std::filesystem::path& path, std::size_t count) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd)
    return std::unexpected(
        fmt::format("could not read the installer: {}", std::error_code(errno, std::generic_category()).message()));
  std::string out(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd.get(), out.data() + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

}  // namespace

namespace {

// A program this build can start, under a version that can name a file.
std::expected<void, std::string> check_program(std::string_view head, const LauncherUpdate& update) {
  // This build runs an ELF executable or a script with its own interpreter line.
  const bool elf = head.starts_with(
      "\x7f"
      "ELF");
  const bool script = head.starts_with("#!");
  if (!elf && !script) return std::unexpected(std::string(invalid_binary_text));

  // The feed's version names the folder and the file: it must be a plain name.
  if (!safe_version_name(update.version)) {
    return std::unexpected(fmt::format("the update's version `{}` cannot name a file", update.version));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> check_installer(std::string_view pubkey, const LauncherUpdate& update,
                                                 const std::filesystem::path& installer) {
  if (auto ok = verify_update_file(pubkey, update, installer); !ok) return ok;
  auto head = first_bytes(installer, 4);
  if (!head) return std::unexpected(std::move(head.error()));
  return check_program(*head, update);
}

std::expected<void, std::string> check_installer(std::string_view pubkey, const LauncherUpdate& update,
                                                 std::span<const std::uint8_t> installer) {
  if (auto ok = verify_update(pubkey, update, installer); !ok) return ok;
  const std::string_view bytes(reinterpret_cast<const char*>(installer.data()), installer.size());
  return check_program(bytes.substr(0, 4), update);
}

std::vector<std::string> installer_args(const std::vector<std::string>& launcher_args) {
  std::vector<std::string> args = {"/P", "/UPDATE", "/R", "/ARGS"};
  args.insert(args.end(), launcher_args.begin(), launcher_args.end());
  return args;
}

std::expected<void, std::string> install(const Updater& updater, const LauncherUpdate& update,
                                         InstallerFile installer) {
  const UpdaterConfig& config = updater.config();
  if (auto ok = check_installer(config.pubkey, update, installer.path()); !ok) return ok;

  if (config.before_exit) config.before_exit();

  platform::SpawnOptions options;
  options.program = installer.path();
  options.args = installer_args(config.args);
  options.detached = true;
  auto child = platform::spawn(options);
  if (!child) return std::unexpected(child.error().message());
  // The installer runs from its folder: it stays.
  installer.release();
  if (config.exit_process) config.exit_process();
  return {};
}

}  // namespace orvane::self_update
