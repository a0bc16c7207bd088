#pragma once
// Following a started game until it exits: the window is hidden at the
// start and shown again at the exit, the update worker is paused for the
// game when the settings ask for it and resumed by the first exit after
// that, the game's session client is removed and the page hears
// "game-exited".

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "boundary/install_events.hpp"
#include "core/install_control.hpp"
#include "platform/process.hpp"
#include "shell/poster.hpp"

namespace runtime {
class Runtime;
}

namespace orvane_ipc::session {
class Sessions;
}

namespace orvane::install_dir {
class Reservation;
}

namespace orvane::game {

// What the exit thread holds: its own handles on the attached programs and
// the install control. The launcher may quit while a game runs, so the
// thread reaches the shell only through the shell's poster.
struct WatchRecord {
  platform::Child child;
  std::optional<std::uint64_t> client_id;  // the game's session channel client
  shell::Poster to_shell;
  std::shared_ptr<orvane_ipc::session::Sessions> sessions;
  core::InstallControl installs;
  // A store game's running record: its folder stays held until the process
  // ends, so it is neither moved, removed nor written over meanwhile.
  std::shared_ptr<install_dir::Reservation> running = nullptr;
};

// Pauses the worker when asked, hides "main" and leaves a thread of the
// runtime waiting for the process; does not wait for it. The runtime's end
// stops that wait (the game goes on).
boost::asio::awaitable<void> watch_game_process(runtime::Runtime& runtime, WatchRecord record,
                                                bool pause_during_gameplay);

// The exit thread's work once the wait ended: the window and the event go
// through the record's poster.
void game_exit_watcher(const WatchRecord& record, const std::expected<platform::ExitStatus, std::string>& waited);

// An exit code, or -N for a death by signal N; none when the wait failed.
boundary::GameExited game_exited_payload(const std::expected<platform::ExitStatus, std::string>& waited);

}  // namespace orvane::game
