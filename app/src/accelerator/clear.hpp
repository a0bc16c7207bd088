#pragma once
// Emptying the Accelerator's cache: everything at once (stop the service,
// remove the cache folders, start it again, in one elevated run) where the
// service and the folders are known, else namespace by namespace through the
// running Accelerator's own command line.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "accelerator/machine.hpp"
#include "accelerator/parts.hpp"
#include "boundary/accelerator_records.hpp"
#include "kpm/prefs.hpp"

namespace runtime {
class Runtime;
}
namespace orvane::core {
class EventSink;
}

namespace orvane::accelerator {

inline constexpr std::chrono::milliseconds clear_probe_limit{600};
inline constexpr std::chrono::seconds namespace_command_limit{120};

inline constexpr std::string_view not_installed_text = "No Unity Accelerator is installed on this machine.";
inline constexpr std::string_view not_running_text =
    "The Accelerator is not running, so its cache cannot be cleared by namespace. Start it first.";
inline constexpr std::string_view no_answer_text = "(the command did not finish)";

// The linked projects' prefixes, then those the known projects' settings
// name now, then "default"; no empty text, none twice.
std::vector<std::string> namespace_prefixes(const kpm::LauncherPrefs& prefs);

struct ClearWork {
  std::vector<std::string> prefixes;
  std::string address;  // 127.0.0.1:<port>
  std::filesystem::path executable;
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::string> service;
  std::uint16_t port = 0;
  boundary::accelerator::ClearScope scope = boundary::accelerator::ClearScope::Everything;
};

struct ClearOutcome {
  std::vector<std::string> namespaces;
  std::vector<std::string> deleted_dirs;
  std::string output;
};

// Blocking.
std::expected<ClearOutcome, std::string> clear_cache_blocking(const Machine& machine, const ClearWork& work);

boost::asio::awaitable<std::expected<boundary::accelerator::AcceleratorClearResult, std::string>> clear_command(
    core::EventSink& events, runtime::Runtime& rt, AcceleratorParts parts, boundary::accelerator::ClearRequest request);

}  // namespace orvane::accelerator
