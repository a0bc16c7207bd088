#pragma once
// The updater: what one self-update command is built from, checked once at
// its start.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/shell.hpp"

namespace runtime {
class Runtime;
}

namespace orvane::self_update {

// The commands take it from the application context and the shell, tests
// fill it themselves.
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
  // The largest installer a feed may name: a body announced larger is
  // refused, one without a length stopped past it.
  std::uint64_t largest_installer = 512ull << 20;
  // Where the installer's file work runs (its blocking pool); none: on the
  // calling thread.
  runtime::Runtime* runtime = nullptr;
  // Tells the page how the download goes; failures are the caller's to ignore.
  std::function<void(const boundary::SelfUpdateProgress&)> progress;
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

}  // namespace orvane::self_update
