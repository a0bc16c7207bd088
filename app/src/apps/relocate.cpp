#include "apps/relocate.hpp"

#include <atomic>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "core/event_sink.hpp"
#include "install_dir/install_dir.hpp"
#include "install_dir/removal.hpp"
#include "kdist-core/update/file_ops.hpp"
#include "logging/logging.hpp"
#include "orvane-launcher-core/error_chain.hpp"
#include "orvane-launcher-core/game_running.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"
#include "shortcuts/shortcuts.hpp"
#include "state/launcher_state.hpp"
#include <base/ascii.hpp>

namespace orvane::apps {

namespace fs = std::filesystem;
namespace kc = kdist_core;
using orvane_launcher_core::ErrorChain;

namespace {

constexpr std::string_view log_target = "orvane_launcher::apps";

// Holds the one-relocation-at-a-time flag from a successful take to the end
// of that relocation.
class RelocationFlag {
 public:
  static std::optional<RelocationFlag> take(core::InstallControl control) {
    bool expected = false;
    if (!control.relocating().compare_exchange_strong(expected, true)) return std::nullopt;
    return RelocationFlag(std::move(control));
  }
  RelocationFlag(RelocationFlag&& o) noexcept : control_(std::move(o.control_)), held_(std::exchange(o.held_, false)) {}
  RelocationFlag& operator=(RelocationFlag&&) = delete;
  ~RelocationFlag() {
    if (held_) control_.relocating().store(false);
  }

 private:
  explicit RelocationFlag(core::InstallControl control) : control_(std::move(control)) {}
  core::InstallControl control_;
  bool held_ = true;
};

// Exact comparison, once "." and ".." parts, repeated and trailing "/" are gone.
fs::path comparable(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

records::Instant now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

}  // namespace

boundary::RelocateProgress relocate_progress(std::string_view app_id, const RelocateStep& step) {
  std::string id(app_id);
  switch (step.kind) {
    case RelocateStep::Kind::preparing:
      return boundary::RelocatePreparing{std::move(id), step.total_files, step.total_bytes};
    case RelocateStep::Kind::copying:
      return boundary::RelocateCopying{std::move(id),   step.bytes_done,  step.total_bytes,
                                       step.files_done, step.total_files, step.current_file};
    case RelocateStep::Kind::verifying: break;
  }
  return boundary::RelocateVerifying{std::move(id), step.files_done, step.total_files, step.current_file};
}

void emit_relocate_progress(core::EventSink& events, const boundary::RelocateProgress& progress) {
  if (auto sent = events.emit(boundary::relocate_progress_event, progress); !sent) {
    const std::string e = sent.error().message();
    LOG_WARN(log_target, "failed to emit relocate progress", {{"e", e}});
  }
}

namespace {

// The library folder the game moves into (the chosen folder itself when it
// is the default library), and the default library.
struct Libraries {
  fs::path library;
  fs::path default_library;
};

boost::asio::awaitable<Libraries> libraries_for(core::SettingsStore settings_store, fs::path parent) {
  auto lock = settings_store.lock();
  auto settings = co_await std::move(lock);
  Libraries out;
  out.default_library = settings->default_install_dir;
  out.library = comparable(parent) == comparable(out.default_library)
                    ? parent
                    : orvane_launcher_core::paths::library_dir_under(parent);
  co_return out;
}

boost::asio::awaitable<std::optional<boundary::InstalledApp>> registered_entry(core::InstalledStore installed_store,
                                                                               std::string app_id) {
  auto lock = installed_store.lock();
  auto installed = co_await std::move(lock);
  if (auto it = installed->installed_apps.find(app_id); it != installed->installed_apps.end()) co_return it->second;
  co_return std::nullopt;
}

// Why the old folder may not be removed after the copy, if it may not.
boost::asio::awaitable<std::optional<install_dir::InstallDirError>> old_folder_refusal(core::InstalledStore installed,
                                                                                       fs::path default_library,
                                                                                       std::string app_id,
                                                                                       fs::path old_dir) {
  if (auto refused = install_dir::install_dir_refusal(app_id, old_dir, default_library)) co_return refused;
  auto checking =
      install_dir::registered_folder_refusal(installed, default_library, app_id, old_dir, install_dir::Use::remove);
  co_return co_await std::move(checking);
}

// Nothing to move: the registry simply follows.
boost::asio::awaitable<std::expected<void, std::string>> follow_missing_folder(core::InstalledStore installed_store,
                                                                               std::string app_id, fs::path target) {
  auto lock = installed_store.lock();
  auto installed = co_await std::move(lock);
  const auto it = installed->installed_apps.find(app_id);
  if (it == installed->installed_apps.end())
    co_return std::unexpected(fmt::format("app '{}' is not registered as installed", app_id));
  it->second.install_dir = target;
  it->second.last_updated_at = now();
  if (auto saved = state::save_state(*installed); !saved) co_return std::unexpected(saved.error().chain());
  co_return std::expected<void, std::string>{};
}

// After the copy: the registry points at the new folder.
boost::asio::awaitable<std::expected<void, std::string>> point_registry_at(core::InstalledStore installed_store,
                                                                           std::string app_id, fs::path target) {
  auto lock = installed_store.lock();
  auto installed = co_await std::move(lock);
  if (auto it = installed->installed_apps.find(app_id); it != installed->installed_apps.end()) {
    it->second.install_dir = target;
    it->second.last_updated_at = now();
  }
  if (auto saved = state::save_state(*installed); !saved)
    co_return std::unexpected(saved.error().context("save state after relocate").chain());
  co_return std::expected<void, std::string>{};
}

std::expected<void, std::string> remove_old_folder(const fs::path& old_dir) {
  if (auto removed = install_dir::remove_game_folder(old_dir); !removed) {
    const auto* io = removed.error().error.get<kc::DistError::Io>();
    std::string cause = io ? orvane_launcher_core::io_error_text(io->code) : removed.error().error.message();
    return std::unexpected(ErrorChain(fmt::format("remove source dir {}", install_dir::display_path(old_dir)),
                                      install_dir::with_leftovers(old_dir, removed.error(), std::move(cause)))
                               .chain());
  }
  return {};
}

}  // namespace
boost::asio::awaitable<std::expected<std::string, std::string>> relocate_installed_app(core::EventSink& events,
                                                                                       shortcuts::Pass parts,
                                                                                       core::InstallControl installs,
                                                                                       std::string app_id,
                                                                                       std::string parent_dir) {
  const std::string_view chosen = base::trim(parent_dir);
  if (chosen.empty()) co_return std::unexpected(std::string("Destination directory cannot be empty"));
  if (chosen.front() != '/') co_return std::unexpected(fmt::format("{} is not an absolute path", chosen));
  auto choosing = libraries_for(parts.settings, fs::path{std::string(chosen)});
  const Libraries libraries = co_await std::move(choosing);
  const fs::path& library = libraries.library;
  const fs::path& default_library = libraries.default_library;
  // The id's own checks, answered before anything else.
  if (auto refused = install_dir::install_dir_refusal(
          app_id, orvane_launcher_core::paths::app_install_dir(library, app_id), library))
    co_return std::unexpected(std::move(refused->text));

  // From here on every failure is also sent as the error stage.
  auto fail = [&](std::string text) -> std::expected<std::string, std::string> {
    emit_relocate_progress(events, boundary::RelocateError{app_id, text});
    return std::unexpected(std::move(text));
  };
  auto flag = RelocationFlag::take(installs);
  if (!flag) co_return fail("another relocation is already in progress");

  auto looking = registered_entry(parts.installed, app_id);
  const std::optional<boundary::InstalledApp> entry = co_await std::move(looking);
  if (!entry) co_return fail(fmt::format("app '{}' is not registered as installed", app_id));
  runtime::Runtime& rt = parts.runtime;
  const fs::path old_dir = entry->install_dir;
  // Both folders stay reserved until the old one is gone: once the registry
  // points at the new one, no install may choose the old one while it goes.
  // Nothing else of the game runs meanwhile, nor while the game's own
  // install or removal runs does the move start.
  auto old_hold = install_dir::ReservationTable::process().reserve(
      app_id, entry->display_name, install_dir::Job::move,
      [&](const auto&) -> std::expected<fs::path, install_dir::InstallDirError> { return old_dir; });
  if (!old_hold) co_return fail(std::move(old_hold.error().text));
  // The old folder is removed after the copy.
  auto checking_old = old_folder_refusal(parts.installed, default_library, app_id, old_dir);
  if (auto refused = co_await std::move(checking_old)) co_return fail(std::move(refused->text));
  auto claiming =
      install_dir::claim_move_target(parts.installed, default_library, library, app_id, entry->display_name);
  auto claimed = co_await std::move(claiming);
  if (!claimed) co_return fail(std::move(claimed.error().text));
  const install_dir::Claim claim = std::move(*claimed);
  const fs::path target = claim.folder;
  auto checking =
      rt.blocking([&] { return orvane_launcher_core::game::ensure_game_not_running(old_dir, entry->display_name); });
  if (auto free = co_await std::move(checking); !free) co_return fail(std::move(free.error()));

  const std::string target_text = install_dir::display_path(target);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(old_dir, ec))) {
    auto following = follow_missing_folder(parts.installed, app_id, target);
    if (auto followed = co_await std::move(following); !followed) co_return fail(std::move(followed.error()));
    emit_relocate_progress(events, boundary::RelocateDone{app_id, target_text});
    co_return target_text;
  }

  auto moving = rt.blocking([&] {
    return relocate_worker(old_dir, target, [&](const RelocateStep& step) {
      emit_relocate_progress(events, relocate_progress(app_id, step));
    });
  });
  if (auto moved = co_await std::move(moving); !moved) co_return fail(moved.error().message());
  auto pointing = point_registry_at(parts.installed, app_id, target);
  if (auto pointed = co_await std::move(pointing); !pointed) co_return fail(std::move(pointed.error()));
  rt.spawn(shortcuts::save_state_task(parts));

  emit_relocate_progress(events, boundary::RelocateCleaning{app_id});
  if (auto removed = remove_old_folder(old_dir); !removed) co_return fail(std::move(removed.error()));
  emit_relocate_progress(events, boundary::RelocateDone{app_id, target_text});
  co_return target_text;
}

}  // namespace orvane::apps
