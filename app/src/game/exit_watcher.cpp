#include "game/exit_watcher.hpp"

#include <stop_token>

#include <fmt/format.h>

#include "core/log_target.hpp"
#include "core/shell_events.hpp"
#include "install_dir/reservations.hpp"
#include "ipc/clients.hpp"
#include "logging/logging.hpp"
#include "records/records.hpp"
#include "runtime/runtime.hpp"
#include "shell/main_window.hpp"
#include "shell/shell.hpp"

namespace orvane::game {

boundary::GameExited game_exited_payload(const std::expected<platform::ExitStatus, std::string>& waited) {
  if (!waited) return boundary::GameExited::from_exit_code(std::nullopt);
  if (waited->code) return boundary::GameExited::from_exit_code(waited->code);
  if (waited->signal) return boundary::GameExited::from_exit_code(-*waited->signal);
  return boundary::GameExited::from_exit_code(std::nullopt);
}

void game_exit_watcher(const WatchRecord& record, const std::expected<platform::ExitStatus, std::string>& waited) {
  // The folder is free once the process is gone, before anyone hears of it.
  if (record.running) record.running->release();
  if (!waited) LOG_WARN(log_target, "failed to wait on game process", {{"e", waited.error()}});
  const boundary::GameExited payload = game_exited_payload(waited);
  if (record.client_id) record.sessions->remove(*record.client_id);
  // One exchange: of several games that exited, one resumes.
  if (record.installs.paused_for_game().exchange(false)) {
    auto flag = record.installs.pause().lock_blocking();
    // A launcher that is ending keeps its jobs paused.
    if (!record.installs.stopping().load()) {
      flag->resume();
      LOG_INFO(log_target, "resumed update worker after game exit (auto-pause)");
    }
  }
  auto text = records::to_text(payload);
  LOG_INFO(log_target, "game process exited; restoring launcher", {{"payload", text ? *text : std::string("null")}});
  record.to_shell([payload](shell::Shell& app) {
    shell::show_main_window(app);
    (void)core::ShellEvents(app).emit(boundary::game_exited_event, payload);
  });
}

boost::asio::awaitable<void> watch_game_process(runtime::Runtime& runtime, WatchRecord record,
                                                bool pause_during_gameplay) {
  if (pause_during_gameplay) {
    {
      auto lock = record.installs.pause().lock();
      auto flag = co_await std::move(lock);
      flag->pause();
    }
    record.installs.paused_for_game().store(true);
    LOG_INFO(log_target, "paused update worker because pause_during_gameplay is enabled");
  }
  // Posted as the exit's show is, so the two reach the window in order.
  record.to_shell([](shell::Shell& app) { shell::put_main_window_away(app); });
  const pid_t pid = record.child.pid;
  auto started =
      runtime.start_thread(fmt::format("game-exit-{}", pid), [record = std::move(record)](std::stop_token stop) {
        // Stopped: the launcher quits while the game plays on, and nobody is
        // left to tell.
        if (auto waited = platform::wait_for_exit(record.child.pid, stop)) game_exit_watcher(record, *waited);
      });
  if (!started) {
    const std::string& e = started.error();
    LOG_WARN(log_target, "could not follow the game process", {{"pid", pid}, {"e", e}});
  }
}

}  // namespace orvane::game
