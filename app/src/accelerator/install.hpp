#pragma once
// Installing the Accelerator with Unity's downloaded installer: the signer
// check, the elevated run (unattended with a private options file, or
// interactive), then the preferences, the dashboard password, the project
// links and the page brought up to date.

#include <expected>
#include <filesystem>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "accelerator/machine.hpp"
#include "accelerator/parts.hpp"
#include "boundary/accelerator_records.hpp"
#include "kpm-core/accelerator/install_options.hpp"
#include "kpm/prefs.hpp"

namespace runtime {
class Runtime;
}
namespace orvane::core {
class EventSink;
}

namespace orvane::accelerator {

// How the installer's run ended, or why it was not run.
using InstallRun = std::variant<platform::ElevatedOutcome, boundary::accelerator::Unverified>;

// Where the launcher does not run the installer: the line a user runs in a
// terminal instead (Unity's text mode, as root).
std::string manual_install_command(const std::filesystem::path& installer);

// Blocking. An unattended run gets "--optionfile" in a private folder
// ("orvane-accelerator-XXXXXX", 0700) that is removed on every way out.
std::expected<InstallRun, std::string> install_blocking(const Machine& machine, const std::filesystem::path& installer,
                                                        const kpm_core::accelerator::InstallOptions& options,
                                                        bool unattended);

boost::asio::awaitable<std::expected<boundary::accelerator::AcceleratorInstallResult, std::string>> install(
    core::EventSink& events, runtime::Runtime& rt, kpm::ConfigLock config_lock, AcceleratorParts parts,
    boundary::accelerator::InstallRequest request);

}  // namespace orvane::accelerator
