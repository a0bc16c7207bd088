#include "self_update/installer.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/atomic_write.hpp"
#include "platform/private_temp_dir.hpp"
#include "platform/process.hpp"
#include "self_update/signature.hpp"
#include "self_update/texts.hpp"

namespace orvane::self_update {

namespace {

// A version used in a file name: semantic-version characters only.
bool safe_name_part(std::string_view text) {
  if (text.empty() || text.size() > 128 || text.front() == '.' || text.front() == '-') return false;
  for (char c : text) {
    const bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+';
    if (!ok) return false;
  }
  return text.find("..") == std::string_view::npos;
}

}  // namespace

std::expected<void, std::string> check_installer(std::string_view pubkey, const LauncherUpdate& update,
                                                 std::span<const std::uint8_t> installer) {
  if (auto ok = verify_update(pubkey, update, installer); !ok) return ok;

  // This build runs an ELF executable or a script with its own interpreter line.
  const bool elf = installer.size() >= 4 && installer[0] == 0x7f && installer[1] == 'E' && installer[2] == 'L' &&
                   installer[3] == 'F';
  const bool script = installer.size() >= 2 && installer[0] == '#' && installer[1] == '!';
  if (!elf && !script) return std::unexpected(std::string(invalid_binary_text));

  // The feed's version names the folder and the file: it must be a plain name.
  if (!safe_name_part(update.version)) {
    return std::unexpected(fmt::format("the update's version `{}` cannot name a file", update.version));
  }
  return {};
}

std::expected<std::filesystem::path, std::string> place_installer(const std::filesystem::path& root,
                                                                  std::string_view product_name,
                                                                  std::string_view version,
                                                                  std::span<const std::uint8_t> installer) {
  std::error_code ec;
  std::filesystem::path folder_root = root;
  if (folder_root.empty()) folder_root = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(fmt::format("no temporary folder: {}", ec.message()));
  const std::string stem = fmt::format("{}-{}", product_name, version);
  auto made = platform::PrivateTempDir::create(stem + "-updater-", folder_root);
  if (!made) return std::unexpected(fmt::format("could not create the installer folder: {}", made.error().message()));
  std::filesystem::path file = made->path() / (stem + "-installer");

  platform::AtomicWriteOptions options;
  options.mode = 0700;
  const std::string_view bytes(reinterpret_cast<const char*>(installer.data()), installer.size());
  if (auto written = platform::atomic_write(file, bytes, options); !written) {
    const bool creating = written.error().step == platform::AtomicWriteError::Step::CreateTemp;
    return std::unexpected(
        fmt::format("{}: {}", creating ? "could not create the installer file" : "could not write the installer",
                    written.error().cause.message()));
  }
  made->release();
  return file;
}

std::vector<std::string> installer_args(const std::vector<std::string>& launcher_args) {
  std::vector<std::string> args = {"/P", "/UPDATE", "/R", "/ARGS"};
  args.insert(args.end(), launcher_args.begin(), launcher_args.end());
  return args;
}

std::expected<void, std::string> install(const Updater& updater, const LauncherUpdate& update,
                                         std::span<const std::uint8_t> installer) {
  const UpdaterConfig& config = updater.config();
  if (auto ok = check_installer(config.pubkey, update, installer); !ok) return ok;
  auto placed = place_installer(config.temp_root, config.product_name, update.version, installer);
  if (!placed) return std::unexpected(std::move(placed.error()));

  if (config.before_exit) config.before_exit();

  platform::SpawnOptions options;
  options.program = *placed;
  options.args = installer_args(config.args);
  options.detached = true;
  auto child = platform::spawn(options);
  if (!child) return std::unexpected(child.error().message());
  if (config.exit_process) config.exit_process();
  return {};
}

}  // namespace orvane::self_update
