#include "game/exit_watcher.hpp"

#include "core/log_target.hpp"
#include "core/shell_events.hpp"
#include "ipc/clients.hpp"
#include "logging/logging.hpp"
#include "records/records.hpp"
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
  if (!waited) LOG_WARN(log_target, "failed to wait on game process", {{"e", waited.error()}});
  const boundary::GameExited payload = game_exited_payload(waited);
  if (record.client_id) record.sessions->remove(*record.client_id);
  // One exchange: of several games that exited, one resumes.
  if (record.installs.paused_for_game().exchange(false)) {
    auto flag = record.installs.pause().lock_blocking();
    flag->resume();
    LOG_INFO(log_target, "resumed update worker after game exit (auto-pause)");
  }
  auto text = records::to_text(payload);
  LOG_INFO(log_target, "game process exited; restoring launcher", {{"payload", text ? *text : std::string("null")}});
  record.to_shell([payload](shell::Shell& app) {
    shell::show_main_window(app);
    (void)core::ShellEvents(app).emit(boundary::game_exited_event, payload);
  });
}

boost::asio::awaitable<void> watch_game_process(WatchRecord record, bool pause_during_gameplay) {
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
  platform::wait_on_thread(pid, [record = std::move(record)](std::expected<platform::ExitStatus, std::string> waited) {
    game_exit_watcher(record, waited);
  }).detach();
}

}  // namespace orvane::game
