/*
 * Fetches the installer into the launcher's folder and answers with its path, size and signature
 * verdict. The stored terms acceptance is tested before the folder is even resolved, so nothing is
 * fetched without it. Progress goes out as events while the download runs; the size and signature
 * are taken from the finished file, and the signature check runs on the pool.
 */
#include "accelerator/download.hpp"

#include <system_error>
#include <utility>

#include "accelerator/data_dir.hpp"
#include "accelerator/link_and_notify.hpp"
#include "accelerator/prefs.hpp"
#include "accelerator/signature.hpp"
#include "core/event_sink.hpp"
#include "kpm-core/accelerator/download.hpp"
#include "kpm-core/errors.hpp"
#include "logging/logging.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"

namespace orvane::accelerator {

namespace ba = boundary::accelerator;
namespace stdfs = std::filesystem;

namespace {

// The launcher never runs the installer here, so its signer is not asked for.
ba::InstallerSignature unchecked_here() {
  ba::InstallerSignature s;
  s.state = ba::SignatureState::Unchecked;
  s.reason = "The launcher does not run it on this system: the next step shows the command to run it yourself.";
  return s;
}

}  // namespace

// The result of the emit is ignored, so a progress event that fails to go out does not disturb the
// download.
void emit_progress(core::EventSink& events, std::uint64_t done, std::optional<std::uint64_t> total) {
  (void)events.emit(ba::progress_event, ba::AcceleratorProgress{done, total});
}

boost::asio::awaitable<std::expected<ba::InstallerDownload, std::string>> download_command(
    core::EventSink& events, runtime::Runtime& rt, std::shared_ptr<Machine> machine) {
  auto prefs = kpm::read_prefs();
  if (!prefs) co_return std::unexpected(std::move(prefs.error()));
  if (!prefs->accelerator.terms_accepted) {
    co_return std::unexpected(std::string(terms_first_text));
  }
  auto folder = data_dir();
  if (!folder) co_return std::unexpected(std::move(folder.error()));
  // The callback holds events by reference, so the sink must outlive the download.
  auto downloading = kpm_core::accelerator::download_installer(
      rt, machine->installer, *folder,
      [&events](std::uint64_t done, std::optional<std::uint64_t> total) { emit_progress(events, done, total); });
  auto downloaded = co_await std::move(downloading);
  if (!downloaded) co_return std::unexpected(error_text(downloaded.error()));
  const stdfs::path path = std::move(*downloaded);

  std::error_code ec;
  const std::uintmax_t size = stdfs::file_size(path, ec);
  // A size that cannot be read becomes 0 rather than an error, so 0 bytes can also mean unknown.
  const std::uint64_t bytes = ec ? 0 : static_cast<std::uint64_t>(size);
  auto checking = on_pool(rt, [machine, path]() -> std::expected<ba::InstallerSignature, std::string> {
    // Returning early here means verify_signer is not used on a machine that cannot install.
    if (!machine->can_install_here) return unchecked_here();
    return installer_signature(machine->verify_signer, path);
  });
  auto signature = co_await std::move(checking);
  // The downloaded file is left on disk when this fails; only the reply is an error.
  if (!signature) co_return std::unexpected(std::move(signature.error()));
  LOG_INFO(log_target, "accelerator: installer downloaded",
           {{"path", kpm_core::errors::display_path(path)},
            {"bytes", bytes},
            {"signer", signature->signer.value_or(std::string())}});
  co_return ba::InstallerDownload{kpm_core::errors::display_path(path), bytes, std::move(*signature)};
}

}  // namespace orvane::accelerator
