#pragma once
// Moving an installed game to another folder: every file copied and checked
// by content hash, the registry pointed at the new folder, the old one
// deleted, each stage reported on relocate-progress. One at a time.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "boundary/install_events.hpp"
#include "kdist-core/error.hpp"

namespace orvane {
struct AppState;
}
namespace shell {
class Shell;
}

namespace orvane::apps {

// What the worker reports; the command adds the game's id.
struct RelocateStep {
  enum class Kind { preparing, copying, verifying };
  Kind kind = Kind::preparing;
  std::uint64_t files_done = 0;
  std::uint64_t total_files = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t total_bytes = 0;
  std::string current_file;  // relative path
};
using RelocateCallback = std::function<void(const RelocateStep&)>;

// Checks the pair, copies the regular files of `from` (links and empty
// folders are not carried over; no link is followed) into `to`, then hashes
// both sides of every file. Blocking.
std::expected<void, kdist_core::DistError> relocate_worker(const std::filesystem::path& from,
                                                           const std::filesystem::path& to,
                                                           const RelocateCallback& progress);

boundary::RelocateProgress relocate_progress(std::string_view app_id, const RelocateStep& step);
// A payload that cannot be written is logged only.
void emit_relocate_progress(shell::Shell& app, const boundary::RelocateProgress& progress);

// The new install folder as text, or the error text (also sent as the
// `error` stage from the one-at-a-time check on).
boost::asio::awaitable<std::expected<std::string, std::string>> relocate_installed_app(shell::Shell& app,
                                                                                      AppState& state,
                                                                                      std::string app_id,
                                                                                      std::string parent_dir);

}  // namespace orvane::apps
