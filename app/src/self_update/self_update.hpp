#pragma once
// The launcher's own update: the feed check, the download into the staged
// slot, the signature check and the start of the installer.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "boundary/shell.hpp"
#include "self_update/staged_update.hpp"

namespace shell {
class Shell;
}

namespace orvane::self_update {

inline constexpr std::string_view lib_target = "orvane_launcher_lib::self_update";
inline constexpr std::string_view commands_target = "orvane_launcher_lib::self_update::commands";

inline constexpr std::string_view game_session_refusal = "Close any active games, then update.";
inline constexpr std::string_view staged_gone_text = "The downloaded update is no longer available.";
inline constexpr std::string_view no_valid_release_text = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view invalid_binary_text = "invalid updater binary format";

// This build's platform: the feed entry keys tried, in order.
inline constexpr std::string_view feed_target = "linux";
inline constexpr std::string_view feed_arch = "x86_64";
inline constexpr std::string_view feed_bundle_type = "elf";

// What an updater is built from; the commands take it from the application
// context and the shell, tests fill it themselves.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
  std::string current_version;
  std::string product_name = "Orvane Launcher";
  std::vector<std::string> args;  // the launcher's own, without the program path
  // The folder the installer's private folder is made in; empty: the system's.
  std::filesystem::path temp_root;
  // The before-exit clean-up, run just before the installer starts.
  std::function<void()> before_exit;
  // Ends the launcher with exit code 0 once the installer runs.
  std::function<void()> exit_process;
  // Hands one event to the page; failures are the caller's to ignore.
  std::function<void(std::string_view event, std::string payload_json)> emit;
};

class Updater {
 public:
  // Fails when no endpoint is configured or the executable's path is unknown.
  static std::expected<Updater, std::string> build(UpdaterConfig config);
  const UpdaterConfig& config() const { return config_; }
  const std::filesystem::path& executable() const { return executable_; }

 private:
  Updater(UpdaterConfig config, std::filesystem::path exe) : config_(std::move(config)), executable_(std::move(exe)) {}
  UpdaterConfig config_;
  std::filesystem::path executable_;
};

// A failed check; `no_platform_entry` marks the feed that has no build for us.
struct CheckError {
  std::string text;
  bool no_platform_entry = false;
};

// Endpoint placeholders replaced (also in their percent-encoded forms).
std::string expand_endpoint(std::string_view endpoint, std::string_view current_version);

// Reads one feed document and applies the version rule and the choice of the
// platform entry: an update, nothing, or why not. A document that is not
// usable gives `document_error` set.
struct FeedOutcome {
  std::optional<LauncherUpdate> update;
  std::optional<CheckError> error;
  bool document_error = false;
};
FeedOutcome read_feed(std::string_view body, std::string_view current_version);

// The updater component's check: the feed over every endpoint.
boost::asio::awaitable<std::expected<std::optional<LauncherUpdate>, CheckError>> check(Updater updater);

// The check with a feed lacking our platform taken as up to date.
boost::asio::awaitable<std::expected<std::optional<LauncherUpdate>, std::string>> check_feed(Updater updater);

// The installer bytes, with progress events, checked against the key.
boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, std::string>> download_update(Updater updater,
                                                                                              LauncherUpdate update);

// The minisign check of the installer and its signed version.
std::expected<void, std::string> verify_update(std::string_view pubkey, const LauncherUpdate& update,
                                               std::span<const std::uint8_t> installer);

// What install checks before it writes anything: the signature over the
// bytes and the version it names, a program this build can start (an ELF
// executable or a "#!" script), and a version that can name a file.
std::expected<void, std::string> check_installer(std::string_view pubkey, const LauncherUpdate& update,
                                                 std::span<const std::uint8_t> installer);

// Checks the bytes again, writes them into a private folder and starts them
// detached after the before-exit clean-up; then ends the launcher.
std::expected<void, std::string> install(const Updater& updater, const LauncherUpdate& update,
                                         std::span<const std::uint8_t> installer);

// The installer's argument list (after the program).
std::vector<std::string> installer_args(const std::vector<std::string>& launcher_args);

std::expected<void, std::string> ensure_no_game_session(const std::function<bool()>& has_launched_game);
std::expected<StagedUpdate, std::string> take_staged_update(SelfUpdateState& su);

boundary::SelfUpdateStatus available_status(std::string_view current, const LauncherUpdate& update, bool ready);
boundary::SelfUpdateStatus up_to_date_status(std::string_view current);
boundary::SelfUpdateStatus failed_status(std::string_view current, std::string error);

enum class ApplyOutcome {
  up_to_date,         // answer null
  installer_started,  // the launcher is ending: leave the page unanswered
};

// The commands, on a given configuration.
boost::asio::awaitable<boundary::SelfUpdateStatus> check_self_update(UpdaterConfig config, SelfUpdateState& su);
boost::asio::awaitable<std::expected<boundary::SelfUpdateStatus, std::string>> download_self_update(
    UpdaterConfig config, SelfUpdateState& su);
boost::asio::awaitable<std::expected<ApplyOutcome, std::string>> apply_self_update(
    UpdaterConfig config, SelfUpdateState& su, std::function<bool()> has_launched_game);

// The configuration of the running launcher: endpoints and key from the
// application context, arguments from the process, the shell's clean-up
// (releasing the single-instance socket and lock), exit and events.
UpdaterConfig updater_config(shell::Shell& app, platform::SingleInstance* instance);

// The commands as the dispatcher calls them.
boost::asio::awaitable<boundary::SelfUpdateStatus> check_self_update(shell::Shell& app, SelfUpdateState& su);
boost::asio::awaitable<std::expected<boundary::SelfUpdateStatus, std::string>> download_self_update(
    shell::Shell& app, SelfUpdateState& su);
boost::asio::awaitable<std::expected<ApplyOutcome, std::string>> apply_self_update(
    shell::Shell& app, SelfUpdateState& su, std::function<bool()> has_launched_game);

}  // namespace orvane::self_update
