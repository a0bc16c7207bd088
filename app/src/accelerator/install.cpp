/*
 * Takes Unity's installer from a downloaded file to a recorded installation. The coroutine first
 * settles what needs no elevation (terms, file, platform, credentials), then hands the signer
 * check and the elevated run to the pool as one blocking step. After that, detection decides the
 * outcome, not the installer's exit code: the request is recorded, the preferences are read again,
 * and only an installation that is found gets enabled and its projects swept.
 */
#include "accelerator/install.hpp"

#include <system_error>
#include <utility>

#include "accelerator/admin_password.hpp"
#include "accelerator/data_dir.hpp"
#include "accelerator/host_context.hpp"
#include "accelerator/install_request.hpp"
#include "accelerator/link_and_notify.hpp"
#include "accelerator/prefs.hpp"
#include "accelerator/signature.hpp"
#include "accelerator/status.hpp"
#include "accelerator/sweep.hpp"
#include "core/event_sink.hpp"
#include "kpm-core/accelerator/download.hpp"
#include "kpm-core/errors.hpp"
#include "logging/logging.hpp"
#include "platform/private_temp_dir.hpp"
#include "runtime/runtime.hpp"

namespace orvane::accelerator {

namespace {

namespace acc = kpm_core::accelerator;
namespace ba = boundary::accelerator;
namespace stdfs = std::filesystem;
using Result = std::expected<ba::AcceleratorInstallResult, std::string>;

constexpr std::string_view temp_prefix = "orvane-accelerator-";

// The error_code overload reports failure instead of throwing; /tmp then stands in.
stdfs::path temp_root() {
  std::error_code ec;
  stdfs::path root = stdfs::temp_directory_path(ec);
  return ec ? stdfs::path("/tmp") : root;
}

// The path in single quotes, as a POSIX shell reads it back.
std::string shell_quoted(const std::string& text) {
  // Inside single quotes a POSIX shell takes everything literally except the quote itself, so each
  // quote closes the string, adds an escaped one and opens it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool regular_file(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::is_regular_file(path, ec);
}

}  // namespace

std::string manual_install_command(const stdfs::path& installer) {
  return "sudo " + shell_quoted(kpm_core::errors::display_path(installer)) + " --mode text";
}

std::expected<InstallRun, std::string> install_blocking(const Machine& machine, const stdfs::path& installer,
                                                        const acc::InstallOptions& options, bool unattended) {
  // Checked before either kind of run. A signer other than Unity is answered as a value, not an
  // error, so the caller can tell a refusal from a failure.
  const ba::InstallerSignature signature = installer_signature(machine.verify_signer, installer);
  if (!signature.unity) return ba::Unverified{refusal_reason(signature)};
  if (!unattended) {
    LOG_INFO(log_target, "accelerator: opening Unity's installer");
    return machine.elevation.run_elevated(installer, {});
  }
  const stdfs::path root = temp_root();
  auto folder = platform::PrivateTempDir::create(temp_prefix, root);
  if (!folder) return std::unexpected(kpm_core::errors::Error::io(folder.error(), root).message());
  auto file = acc::write_installer_options(folder->path(), options);
  if (!file) return std::unexpected(error_text(file.error()));
  LOG_INFO(log_target, "accelerator: running Unity's installer unattended",
           {{"storage", kpm_core::errors::display_path(options.storage_dir)}});
  // The result is built before `folder` is destroyed, so the options file is there for the whole
  // of this call.
  return machine.elevation.run_elevated(installer, acc::installer_args(*file));
}

boost::asio::awaitable<Result> install(core::EventSink& events, runtime::Runtime& rt, kpm::ConfigLock config_lock,
                                       AcceleratorParts parts, ba::InstallRequest request) {
  const std::shared_ptr<Machine> machine = parts.machine;
  auto prefs = kpm::read_prefs();
  if (!prefs) co_return std::unexpected(std::move(prefs.error()));
  if (!prefs->accelerator.terms_accepted) co_return std::unexpected(std::string(terms_first_text));
  auto folder = data_dir();
  if (!folder) co_return std::unexpected(std::move(folder.error()));
  const stdfs::path installer = *folder / acc::installer_file_name(acc::installer_url);
  // Comes before the platform test, so the manual command below names a file that was found.
  if (!regular_file(installer)) co_return ba::NotDownloaded{};
  if (!machine->can_install_here) co_return ba::Unsupported{manual_install_command(installer)};

  const bool unattended = is_unattended(request);
  const acc::InstallOptions options = install_options_of(request);
  // Credentials that fail the check end the install before any elevated run; an interactive run
  // passes none on.
  if (unattended) {
    if (auto checked = acc::check_dashboard_credentials(options); !checked) {
      co_return std::unexpected(error_text(checked.error()));
    }
  }
  auto running = on_pool(rt, [machine, installer, options, unattended] {
    return install_blocking(*machine, installer, options, unattended);
  });
  auto ran = co_await std::move(running);
  if (!ran) co_return std::unexpected(std::move(ran.error()));
  if (auto* refused = std::get_if<ba::Unverified>(&*ran)) co_return std::move(*refused);
  // InstallRun has two alternatives and Unverified has returned above, so this get cannot throw.
  const platform::ElevatedOutcome outcome = std::get<platform::ElevatedOutcome>(*ran);
  // Only a run that reached an exit goes on; a cancelled or failed one leaves the preferences
  // untouched.
  switch (outcome.kind) {
    case platform::ElevatedOutcome::Kind::Cancelled: co_return ba::Cancelled{};
    case platform::ElevatedOutcome::Kind::Failed: co_return std::unexpected(outcome.message);
    case platform::ElevatedOutcome::Kind::Exited: break;
  }
  const std::uint32_t exit_code = outcome.exit_code;

  // Runs whatever the exit code was, and before detection, which takes its hints from the stored
  // preferences.
  auto recording = on_pool(rt, [config_lock, request] { return record_install(config_lock, request); });
  auto recorded = co_await std::move(recording);
  if (!recorded) co_return std::unexpected(std::move(recorded.error()));
  // The password goes to the keyring, while the preferences hold only the user name. A failure
  // here just warns, because the installer has already run.
  if (unattended && !store_admin_password(options.admin_password)) {
    LOG_WARN(log_target, "accelerator: the dashboard password could not be kept in the keyring");
  }

  // The copy read at the top predates record_install; detection needs a fresh one to see the
  // folders just stored.
  auto reloaded = kpm::read_prefs();
  if (!reloaded) co_return std::unexpected(std::move(reloaded.error()));
  // The return type is spelled out because on_pool turns an exception into std::unexpected, which
  // a plain HostContext could not hold.
  auto inspecting = on_pool(rt, [section = std::move(*reloaded), machine]() -> std::expected<HostContext, std::string> {
    return host_context(section, *machine->services);
  });
  auto inspected = co_await std::move(inspecting);
  if (!inspected) co_return std::unexpected(std::move(inspected.error()));

  // Ends with the exit code for the page and without enabling, sweep or change event; the folders
  // and user name of an unattended run stay saved.
  if (!inspected->installed()) {
    LOG_WARN(log_target, "accelerator: installer finished but nothing was found", {{"exit_code", exit_code}});
    auto building = status(rt, false, parts);
    auto view = co_await std::move(building);
    if (!view) co_return std::unexpected(std::move(view.error()));
    co_return ba::Finished{exit_code, std::move(*view)};
  }
  auto detected = on_pool(rt, [config_lock, install = inspected->install] {
    return record_detected_install(config_lock, install.install_dir, install.data_dir);
  });
  auto saved = co_await std::move(detected);
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  LOG_INFO(log_target, "accelerator: installed", {{"exit_code", exit_code}});
  auto sweeping = on_pool(rt, [config_lock] { return sweep_projects(config_lock, std::nullopt); });
  auto swept = co_await std::move(sweeping);
  if (!swept) co_return std::unexpected(std::move(swept.error()));
  // Sent once the preferences are saved and the sweep is done, so a status asked for in response
  // is built from the finished install.
  events.emit(ba::changed_event);
  auto building = status(rt, false, parts);
  auto view = co_await std::move(building);
  if (!view) co_return std::unexpected(std::move(view.error()));
  co_return ba::Installed{std::move(*view)};
}

}  // namespace orvane::accelerator
