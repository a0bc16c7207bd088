/*
 * Runs Unity Hub's headless module install as a child process and watches it from the calling
 * thread until it ends or has to be killed. install_unity_modules checks the request and claims
 * the single-install flag; unity_hub_blocking then finds the Hub and the editor, starts the child
 * and loops. Each round polls the process, checks the total time and reads new log lines through a
 * LogTail that carries the reading position along. That tail must be set before the child starts,
 * so that older log lines don't count. The answer comes from the modules found on disk afterwards,
 * or from the limit that was exceeded.
 */
#include "kpm/commands/hub_modules.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "kpm-core/unity.hpp"
#include "kpm/commands/unity.hpp"
#include "kpm/parts.hpp"
#include "logging/logging.hpp"
#include "orvane-launcher-core/processes.hpp"
#include "platform/read_file.hpp"
#include "records/utf8.hpp"

namespace orvane::kpm {

namespace fs = std::filesystem;
namespace unity = kpm_core::unity;
using boundary::kpm::UnityModulesStatus;

namespace {

constexpr std::string_view log_target = "orvane_launcher::kpm::unity";

// Frees the install flag on each way out of the scope, exceptions included. Construct it only
// after the flag was won; otherwise its destructor would release the claim of another install.
struct ClearFlag {
  KpmParts& parts;
  ~ClearFlag() { parts.module_install.store(false, std::memory_order_release); }
};

// The ASCII ranges are spelled out, so the answer doesn't depend on the locale.
bool allowed_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool allowed_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!allowed_char(c)) return false;
  return true;
}

// Dots are accepted in the version only: 2022.3.6f1 is checked as 202236f1, while a module id with
// a dot is refused. A version made of dots alone becomes empty and fails, as does an empty module
// list.
bool valid_request(std::string_view version, const std::vector<std::string>& modules) {
  std::string without_dots;
  for (char c : version)
    if (c != '.') without_dots += c;
  if (!allowed_id(without_dots) || modules.empty()) return false;
  for (const auto& id : modules)
    if (!allowed_id(id)) return false;
  return true;
}

std::string joined(const std::vector<std::string>& ids) { return fmt::format("{}", fmt::join(ids, ", ")); }

// Sleeps on the watch's clock (a manual clock in tests) on this plain thread.
void pause_for(runtime::Clock& clock, runtime::Clock::duration d) {
  struct Wake {
    std::mutex m;
    std::condition_variable cv;
    bool rung = false;
  };
  // Shared with the alarm's callback, which may still be releasing the mutex when the waiting
  // thread has already returned from this function.
  auto wake = std::make_shared<Wake>();
  auto alarm = clock.alarm_at(clock.now() + d, [wake] {
    std::lock_guard lock(wake->m);
    wake->rung = true;
    wake->cv.notify_all();
  });
  std::unique_lock lock(wake->m);
  // The flag covers both an alarm that rings before the wait begins and a wake-up without an
  // alarm.
  wake->cv.wait(lock, [&] { return wake->rung; });
}

// A missing log counts as empty, so one the Hub has yet to create is read from its first byte.
std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// Indexes the codec's words by the variant's index, so both must list the statuses in the same
// order.
std::string_view status_word(const UnityModulesStatus& status) {
  return records::Codec<UnityModulesStatus>::words[status.index()];
}

UnityModulesStatus stop_hub(const platform::Child& child, UnityModulesStatus status, std::string_view version) {
  LOG_WARN(log_target, "unity: stopping the Hub", {{"stopped", status_word(status)}, {"version", version}});
  kill_unity(child);
  return status;
}

UnityModulesStatus judge_ended(const fs::path& editor_folder, std::string_view version,
                               const std::vector<std::string>& modules) {
  // The reaper of detached children took the exit status; the modules decide.
  LOG_INFO(log_target, "unity: Hub exited", {{"status", std::string_view("not kept")}});
  // Looks at the disk for the requested ids only. With android and ios requested and just ios
  // found, the answer is ModulesMissing holding android; the missing ids keep the order of the
  // request.
  const auto installed = unity::installed_modules(editor_folder, modules);
  std::vector<std::string> missing;
  for (const auto& id : modules)
    if (std::find(installed.begin(), installed.end(), id) == installed.end()) missing.push_back(id);
  if (!missing.empty()) {
    LOG_WARN(log_target, "unity: modules still missing after the Hub ran",
             {{"version", version}, {"missing", joined(missing)}});
    return boundary::kpm::ModulesMissing{std::move(missing)};
  }
  LOG_INFO(log_target, "unity: modules installed", {{"version", version}});
  return boundary::kpm::ModulesDone{};
}

}  // namespace

std::expected<UnityModulesStatus, std::string> install_unity_modules(KpmParts& parts, std::string_view version,
                                                                     const std::vector<std::string>& modules,
                                                                     const HubWatch& watch) {
  // Checked before the flag is touched, so a malformed request is refused as such even while
  // another install runs.
  if (!valid_request(version, modules)) return std::unexpected(std::string(invalid_modules_text));
  // One module install of this launcher at a time.
  if (parts.module_install.exchange(true, std::memory_order_seq_cst)) return boundary::kpm::ModulesBusy{};
  ClearFlag clear{parts};
  return unity_hub_blocking(version, modules, watch);
}

std::expected<UnityModulesStatus, std::string> unity_hub_blocking(std::string_view version,
                                                                  const std::vector<std::string>& modules,
                                                                  const HubWatch& watch) {
  const auto hub = unity_hub_path();
  if (!hub) return std::unexpected(std::string(hub_not_found_text));
  const auto editor = unity::find_editor(unity::installed_editors(), version);
  if (!editor) return std::unexpected(fmt::format("Unity {} isn't installed.", version));
  const auto editor_folder = unity::editor_root(*editor);
  if (!editor_folder) return std::unexpected(fmt::format("Couldn't find the folder of Unity {}.", version));

  const auto running = orvane_launcher_core::processes::processes_in_dir(hub->parent_path());
  if (!running.empty()) {
    LOG_INFO(log_target, "unity: Hub already running; not starting a second one", {{"processes", running.size()}});
    return boundary::kpm::ModulesHubOpen{};
  }

  std::optional<fs::path> log;
  // Without a logs folder the watch goes on with the process and the time limit alone, and lock
  // waits go unnoticed.
  if (auto folder = unity::hub_logs_dir()) log = *folder / "logs" / "info-log.json";
  LogTail tail = log ? LogTail::at_end(*log) : LogTail{};

  platform::SpawnOptions options;
  options.program = *hub;
  options.args = {"--", "--headless", "install-modules", "--version", std::string(version), "-m"};
  // Each id becomes an argument of its own, as in "-m android ios --childModules", so the list
  // needs no joining or quoting.
  options.args.insert(options.args.end(), modules.begin(), modules.end());
  options.args.emplace_back("--childModules");
  // No console and no window: its own session, streams on /dev/null.
  options.detached = true;
  LOG_INFO(log_target, "unity: installing modules through the Hub",
           {{"version", version}, {"modules", joined(modules)}});
  auto started = platform::spawn(options);
  if (!started) return std::unexpected("Couldn't start Unity Hub: " + started.error().reason());
  const platform::Child child = *started;

  // As the Hub writes its own process id inside its JSON log lines.
  const std::string marker = fmt::format("\"pid\":{},", child.pid);
  runtime::Clock& clock = *watch.clock;
  const auto start = clock.now();
  // The Hub's lock message: since when it has been held, and when last seen.
  struct LockSighting {
    runtime::Clock::time_point since, last;
  };
  std::optional<LockSighting> held;
  for (bool first = true;; first = false) {
    // The first round doesn't pause, so a Hub that exits at once is judged without waiting.
    if (!first) pause_for(clock, watch.pause);
    // A poll that fails tells nothing: the Hub may still run.
    const auto running = watch.poll(child);
    if (!running) {
      const std::string error = running.error().message();
      LOG_WARN(log_target, "unity: couldn't poll the Hub", {{"error", error}});
    } else if (!*running) {
      return judge_ended(*editor_folder, version, modules);
    }
    // Comes after the poll, so a Hub that has already ended is judged by its modules even past the
    // limit. A failed poll reaches this line too, which keeps a Hub that can't be polled from
    // being watched forever.
    if (clock.now() - start > watch.time_limit) return stop_hub(child, boundary::kpm::ModulesTimedOut{}, version);
    if (!log) continue;
    bool matched = false;
    for (const auto& line : read_new_log_lines(*log, tail)) {
      // The quotes and the closing comma in the marker keep process 12 from matching a line of
      // process 123. Lines of other Hub processes don't count as our wait.
      if (line.find(marker) != std::string::npos && line.find(lock_held_text) != std::string::npos) matched = true;
    }
    const auto now = clock.now();
    // A repeated lock line moves only the last sighting and keeps the first. With the default gap
    // of 20 seconds, lines seen at 10 s and 25 s are one wait; if none has followed by 46 s, the
    // wait is dropped and a later line starts a new one.
    if (matched) {
      if (held)
        held->last = now;
      else
        held = LockSighting{now, now};
    } else if (held && now - held->last > watch.lock_gap) {
      held.reset();
      continue;
    }
    // Also tested in rounds without a new lock line, as long as the gap hasn't passed. A wait
    // first seen at 10 s is stuck once the clock is beyond 130 s with the default limit.
    if (held && now - held->since > watch.lock_limit) return stop_hub(child, boundary::kpm::ModulesStuck{}, version);
  }
}

LogTail LogTail::at_end(const fs::path& log) {
  LogTail tail;
  tail.offset = size_or_zero(log);
  if (auto head = platform::read_file(log, {.max_bytes = head_bytes})) tail.head = std::move(*head);
  // The log may grow between the size check and the read. A measured size of 100 followed by a
  // head of 140 bytes gives offset 140, so the head never reaches past the offset.
  tail.offset = std::max<std::uint64_t>(tail.offset, tail.head.size());
  return tail;
}

std::vector<std::string> read_new_log_lines(const fs::path& log, LogTail& tail) {
  bool restarted = size_or_zero(log) < tail.offset;
  if (!restarted && !tail.head.empty()) {
    auto head = platform::read_file(log, {.max_bytes = tail.head.size()});
    // An unreadable log leaves the tail as it was, and the next call tries again from the same
    // place.
    if (!head) return {};
    restarted = *head != tail.head;
  }
  // Also drops the unfinished line of the old log, which would otherwise be glued to the first
  // line of the new one.
  if (restarted) tail = LogTail{};
  auto bytes = platform::read_file(log, {.from = tail.offset});
  if (!bytes) return {};
  // Fills the head up to 256 bytes and must run before the offset moves. At offset 100 with 500
  // new bytes, the first 156 are appended and the head is complete.
  if (tail.offset < LogTail::head_bytes)
    tail.head.append(*bytes, 0, static_cast<std::size_t>(LogTail::head_bytes - tail.offset));
  tail.offset += bytes->size();
  std::string text = std::move(tail.unfinished);
  text += *bytes;
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
    std::string_view line(text.data() + begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Converted only once a line is whole, so a character split between two reads is joined before
    // it is decoded.
    lines.push_back(records::utf8_lossy(line));
    begin = end + 1;
  }
  tail.unfinished = text.substr(begin);
  return lines;
}

void kill_unity(const platform::Child& child) {
  // SIGKILL to the Hub and every process below it; then wait for the
  // background reaper, which is quick once the signal is delivered.
  (void)platform::end_process_tree(child.pid);
  // Waits at most 1000 rounds of 10 ms, about ten seconds, and then returns even if the process is
  // still reported as running.
  for (int i = 0; i < 1000 && platform::still_running(child.pid, child.start_time); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Not a coroutine: the calling thread is occupied until the Hub ends or a limit stops it, with the
// default watch for about an hour at most.
Reply kpm_install_unity_modules(Call& call, std::string version, std::vector<std::string> modules) {
  return reply_of(install_unity_modules(launcher_parts(*call.state).kpm, version, modules));
}

}  // namespace orvane::kpm
