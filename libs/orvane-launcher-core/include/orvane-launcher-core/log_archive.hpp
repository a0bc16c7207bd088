#pragma once
// The log archiver: a background thread that compresses every finished daily log file into
// a zstd archive beside it (launcher.log.DATE.zst, written as .zst.partial and renamed) and
// deletes the daily file.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace orvane_launcher_core::log_archive {

inline constexpr std::chrono::seconds first_pass_delay{60};
// From the end of one pass to the start of the next.
inline constexpr std::chrono::seconds pass_interval{3600};
// A daily file modified more recently may still be written.
inline constexpr std::chrono::seconds min_age{300};
// Up to this size (inclusive) level 19, above it level 9 so one pass stays short.
inline constexpr std::uint64_t level_19_size_limit = 67'108'864;
inline constexpr std::string_view rotated_prefix = "launcher.log.";

// Where the archiver takes the time and waits; tests inject one so nothing sleeps.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() = 0;
  // Waits; false ends the archiver's loop (only test clocks ever say so).
  virtual bool sleep_for(std::chrono::seconds d) = 0;
};
std::shared_ptr<Clock> system_clock();

// The running thread "log-archiver". Its end wakes the thread from its wait on
// real time (an injected clock's wait ends as that clock says) and joins it, so
// it never logs past whoever holds it; a pass in progress finishes first.
class Archiver {
 public:
  ~Archiver();
  Archiver(const Archiver&) = delete;
  Archiver& operator=(const Archiver&) = delete;

  struct Stop;
  Archiver(std::shared_ptr<Stop> stop, std::thread thread);

 private:
  std::shared_ptr<Stop> stop_;
  std::thread thread_;
};

// Starts the thread on a copy of the folder and returns at once. When the
// thread cannot be started, logs a warning, changes nothing else and returns
// none.
[[nodiscard]] std::unique_ptr<Archiver> start(std::filesystem::path log_dir);
// The same, waiting on `clock` instead of real time.
[[nodiscard]] std::unique_ptr<Archiver> start(std::filesystem::path log_dir, std::shared_ptr<Clock> clock);

// The thread's body: wait 60 s, then a pass every hour. Returns only when the clock says so.
void archiver_loop(const std::filesystem::path& log_dir, Clock& clock);

// One pass: archives every daily file dated before `today` that has not been modified for
// `min_age`, and returns how many it archived; fails only when the folder cannot be listed.
std::expected<std::size_t, std::error_code> compress_old_logs(
    const std::filesystem::path& log_dir, std::chrono::year_month_day today, std::chrono::seconds min_age,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The names of a folder listing that are valid UTF-8 and begin with "launcher.log.".
std::vector<std::string> rotated_log_files(std::span<const std::string> names);

// The date of a daily file name ("launcher.log.2025-03-07"), when it has exactly that form.
std::optional<std::chrono::year_month_day> daily_file_date(std::string_view name);

// 19 up to 64 MiB inclusive, 9 above.
int compression_level(std::uint64_t size);

}  // namespace orvane_launcher_core::log_archive
