#pragma once
// What every package-manager command starts from: the package manager's
// context (home, configuration, registry, credential, header lookup, progress,
// offline switch) built afresh for the command, the launcher's section read
// with it, and the installed game's version; the registry the launcher talks
// to, with its developer override; and the resolution request of the project
// commands.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "kpm-core/context.hpp"
#include "kpm-core/resolver.hpp"
#include "kpm-core/semver.hpp"
#include "kpm/launcher_parts.hpp"
#include "kpm/prefs.hpp"

namespace orvane::kpm {

struct CommandContext {
  kpm_core::Context ctx;
  LauncherPrefs prefs;
  std::optional<kpm_core::semver::Version> game_version;  // the installed game's, when it parses
};

// Whether a context's downloads report kpm-progress events to the page; a
// reported one is also a job that kpm_cancel ends.
enum class Progress { silent, reported };

// Built in this order: home, config.json, its section, the registry URL, the
// core context with the session credential and the stored-header lookup, the
// progress callback to the launcher's events when reported, the installed
// game's version. Fails with the display text of the home or load error.
boost::asio::awaitable<std::expected<CommandContext, std::string>> context(LauncherParts launcher, Progress progress,
                                                                           bool offline);

// The stored developer override, without its trailing "/", when developer
// mode is on and check_registry_override accepts it; else the configured
// registry URL.
boost::asio::awaitable<std::string> registry_url(LauncherParts launcher, LauncherPrefs prefs);

// Trimmed, the text is a URL that net::url::https_or_local_http accepts.
bool check_registry_override(std::string_view url);

// What a project command asks of the resolution.
struct PlanMode {
  enum Kind : std::uint8_t { Keep, UpgradeOne, UpgradeAll, Repair };
  Kind kind = Keep;
  std::string name;  // UpgradeOne: the package chosen afresh

  PlanMode(Kind k = Keep) : kind(k) {}  // NOLINT(google-explicit-constructor): a plain mode converts
  static PlanMode upgrade_one(std::string package) {
    PlanMode mode(UpgradeOne);
    mode.name = std::move(package);
    return mode;
  }
};

// The lock mode of the plan mode (Repair keeps the lock: it reinstalls the
// locked versions) and the installed game's version; nothing else set.
kpm_core::resolver::ResolveOptions plan_request(const CommandContext& context, const PlanMode& mode);

}  // namespace orvane::kpm
