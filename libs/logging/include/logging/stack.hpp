#pragma once
// Assembling the process-wide logging stack: level filter behind a reload handle, a
// per-event hook, standard output, and the daily file through a bounded, lossy queue.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "logging/logging.hpp"

namespace logging {

// The log-filter environment variable.
inline constexpr const char* filter_env_var = "ORVANE_LOG";
// Lines the file writer's queue holds before further lines are dropped.
inline constexpr std::size_t file_queue_capacity = 128'000;
// The daily file is this name, a point and the UTC date: launcher.log.2025-03-07.
inline constexpr std::string_view daily_file_prefix = "launcher.log";

using Clock = std::function<std::chrono::system_clock::time_point()>;
// Decides whether an event that passed the level filter goes on (true) or is dropped.
using EventFilter = std::function<bool(const EventView&)>;
// Receives every event that passed the filters (tests, captures).
using EventSink = std::function<void(const EventView&, std::chrono::system_clock::time_point)>;

// The text of ORVANE_LOG, or nothing when it is unset (an empty value counts as set).
std::optional<std::string> filter_env();
// The filter the variable asks for: its directives when they parse, else "info".
Filter filter_from_env_text(const std::optional<std::string>& text);
// Colour on standard output unless NO_COLOR is set to a non-empty value.
bool color_from_env();
// The daily file name for the UTC day of `t`.
std::string daily_file_name(std::chrono::system_clock::time_point t, std::string_view prefix = daily_file_prefix);

// The guard of the file writer thread. While it lives, lines reach the daily files; its
// destruction writes what is queued and stops the thread.
class FileWriterGuard {
 public:
  struct Writer;
  explicit FileWriterGuard(std::shared_ptr<Writer> writer);
  FileWriterGuard(FileWriterGuard&&) noexcept;
  FileWriterGuard& operator=(FileWriterGuard&&) noexcept;
  ~FileWriterGuard();

  // Lines dropped because the queue was full.
  std::uint64_t dropped() const noexcept;
  // Waits until every line queued so far has been written (tests read the file after it).
  void flush() const;

 private:
  std::shared_ptr<Writer> writer_;
};

struct StackConfig {
  Filter filter = Filter::level(Level::info);
  EventFilter event_filter;  // empty: every event goes on
  bool write_stdout = true;
  bool color = false;
  // Where standard-output lines go; empty: file descriptor 1.
  std::function<void(std::string_view line)> stdout_writer;
  // Daily files in this folder when set (the folder must exist).
  std::optional<std::filesystem::path> file_dir;
  std::string file_prefix = std::string(daily_file_prefix);
  std::size_t queue_capacity = file_queue_capacity;
  Clock clock;  // empty: the system clock
  EventSink event_sink;
};

struct Stack {
  LogReload log_reload;
  std::optional<FileWriterGuard> guard;  // present exactly when file logging is on
};

// Installs a stack as the process-wide default, replacing any earlier one (whose reload
// handles then fail).
Stack install(StackConfig config);
// Removes the installed stack; events go nowhere afterwards.
void uninstall();

struct InitOptions {
  std::filesystem::path log_dir;
  // The text of the log-filter variable as read once by the caller (filter_env()).
  std::optional<std::string> filter_env;
  EventFilter event_filter;
  std::optional<bool> color;  // default: color_from_env()
  std::function<void(std::string_view line)> stdout_writer;
  Clock clock;
};

struct Logging {
  LogReload log_reload;
  bool filter_env_set = false;
  std::optional<FileWriterGuard> guard;  // file logging is on exactly when present
};

// The start-up assembly: filter from the variable (else "info"), create `log_dir` with its
// parents, then standard output plus the daily file ("file logging enabled"), or standard
// output alone when the folder cannot be made ("could not create log dir - logging to stdout
// only").
Logging init(InitOptions options);

}  // namespace logging
