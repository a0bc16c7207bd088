/*
 * Holds the installed core and carries each event through it: the event filter, one clock reading,
 * the sink, then standard output and the file queue. Installing a core or reloading its filter
 * also publishes two atomics, the most verbose level and whether directives exist, so that most
 * decisions need no lock. Both paths take the install mutex first and the filter's own mutex
 * second; any new code taking both must keep that order.
 */
#include "core.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace logging {
namespace detail {

namespace {

// Each event takes its own reference, so a core replaced halfway through an event lives until that
// event is done.
std::atomic<std::shared_ptr<Core>> installed;
// Whether the installed filter has target directives; without them the level alone decides.
std::atomic<bool> has_directives{false};
// Serialises installs and reloads, so the published levels and the installed filter change
// together.
std::mutex install_mu;

// For "warn,net=trace" this publishes trace and true: the maximum alone would admit an info event
// for "network", so the directives still have to be asked.
void publish_levels(const Filter& f) {
  has_directives.store(f.has_directives(), std::memory_order_relaxed);
  max_level.store(static_cast<std::uint8_t>(f.max_level()), std::memory_order_relaxed);
}

void write_fd1(std::string_view line) {
  // Held for the whole line, since a partial write would otherwise let another thread's text into
  // the middle of it.
  static std::mutex mu;
  std::lock_guard lock(mu);
  while (!line.empty()) {
    ssize_t n = ::write(1, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

void append_escaped(std::string& out, std::string_view s) {
  for (char c : s) {
    // With a signed char, UTF-8 bytes would compare as negative and be escaped; as unsigned they
    // are 0x80 or more and pass unchanged.
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) {
      out.push_back(c);
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // The two hex digits are the high and low half of the byte: 0x1b gives 1 and 11, written as
      // \x1b, so a terminal shows the sequence instead of obeying it.
      default: {
        static const char* hex = "0123456789abcdef";
        out += "\\x";
        out.push_back(hex[u >> 4]);
        out.push_back(hex[u & 15]);
      }
    }
  }
}

// Labels are padded to five characters to keep the columns aligned.
std::string_view level_label(Level l) {
  switch (l) {
    case Level::error: return "ERROR";
    case Level::warn: return " WARN";
    case Level::info: return " INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
  }
  return "    ?";
}

std::string_view level_colour(Level l) {
  switch (l) {
    case Level::error: return "\x1b[31m";
    case Level::warn: return "\x1b[33m";
    case Level::info: return "\x1b[32m";
    case Level::debug: return "\x1b[34m";
    case Level::trace: return "\x1b[35m";
  }
  return "";
}

constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view italic = "\x1b[3m";
constexpr std::string_view reset = "\x1b[0m";

void append_time(std::string& out, std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Rounding down, not towards zero, keeps the time of day between 0 and 24 hours even for times
  // before 1970.
  auto day = floor<days>(t);
  year_month_day ymd{day};
  hh_mm_ss hms{floor<microseconds>(t - day)};
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(ymd.year()),
                 static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                 hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

// One line: time, level, target, message, then the fields as name=value.
void format_line(std::string& out, const EventView& ev, std::chrono::system_clock::time_point t, bool colour,
                 std::string& scratch) {
  // Both buffers belong to the caller and are cleared, not recreated, so their capacity is reused
  // from line to line.
  out.clear();
  if (colour) out += dim;
  append_time(out, t);
  if (colour) out += reset;
  out.push_back(' ');
  if (colour) out += level_colour(ev.level);
  out += level_label(ev.level);
  if (colour) out += reset;
  out.push_back(' ');
  if (colour) out += dim;
  append_escaped(out, ev.target);
  out.push_back(':');
  if (colour) out += reset;
  out.push_back(' ');
  append_escaped(out, ev.message);
  for (const Field& f : ev.fields) {
    out.push_back(' ');
    if (colour) out += italic;
    append_escaped(out, f.name);
    if (colour) out += reset;
    out.push_back('=');
    scratch.clear();
    // A formatter that throws costs only its own value; the rest of the line is still written.
    try {
      f.value.format(scratch);
    } catch (...) {
      scratch = "<unformattable>";
    }
    append_escaped(out, scratch);
  }
  out.push_back('\n');
}

}  // namespace

int utc_day(std::chrono::system_clock::time_point t) noexcept {
  // One second before the epoch is day -1, where truncation would give day 0.
  return static_cast<int>(std::chrono::floor<std::chrono::days>(t).time_since_epoch().count());
}

// The replaced core is handed back rather than destroyed here, because releasing it may join a
// file writer thread and that must not happen under the install mutex.
std::shared_ptr<Core> exchange_core(std::shared_ptr<Core> core) {
  std::lock_guard lock(install_mu);
  if (core) {
    std::shared_lock fl(core->filter->mu);
    publish_levels(core->filter->filter);
  } else {
    // Level values start at 1 for error, so 0 admits none.
    max_level.store(0, std::memory_order_relaxed);
    has_directives.store(false, std::memory_order_relaxed);
  }
  return installed.exchange(std::move(core));
}

bool enabled_slow(Level level, std::string_view target) noexcept {
  // True is enough here only because the level has already been compared with the published
  // maximum.
  if (!has_directives.load(std::memory_order_relaxed)) return true;
  auto core = installed.load();
  if (!core) return false;
  std::shared_lock lock(core->filter->mu);
  return core->filter->filter.enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) noexcept {
  auto core = installed.load();
  if (!core) return;
  EventView ev{level, target, message, fields};
  try {
    if (core->event_filter && !core->event_filter(ev)) return;
    // Read once, so the sink, both outputs and the choice of daily file agree on the time, even
    // around midnight.
    auto now = core->clock ? core->clock() : std::chrono::system_clock::now();
    if (core->event_sink) core->event_sink(ev, now);
    if (!core->write_stdout && !core->file) return;

    thread_local std::string line;
    thread_local std::string scratch;
    if (core->write_stdout) {
      format_line(line, ev, now, core->color, scratch);
      if (core->stdout_writer)
        core->stdout_writer(line);
      else
        write_fd1(line);
    }
    if (core->file) {
      // The line made for standard output is reused when it is plain; the file must not receive
      // colour codes.
      if (!core->write_stdout || core->color) format_line(line, ev, now, false, scratch);
      core->file->push(utc_day(now), line);
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): logging cannot report its own failure
    // Logging never takes the caller down; an event that cannot be handled is lost.
  }
}

}  // namespace detail

std::string_view message(ReloadError e) noexcept {
  switch (e) {
    case ReloadError::stack_gone: return "the logging stack no longer exists";
  }
  return "unknown reload error";
}

std::expected<void, ReloadError> LogReload::reload(Filter filter) const {
  // The handle does not keep the filter alive; once its last owner is gone the lock yields null
  // and the reload is refused.
  auto target = target_.lock();
  if (!target) return std::unexpected(ReloadError::stack_gone);
  std::lock_guard install_lock(detail::install_mu);
  std::unique_lock lock(target->mu);
  target->filter = std::move(filter);
  auto current = detail::installed.load();
  // A filter whose core is displaced, for instance by a capture, is still updated, but its levels
  // are published only when exchange_core installs that core again.
  if (current && current->filter == target) detail::publish_levels(target->filter);
  return {};
}

std::optional<std::string> filter_env() {
  const char* v = std::getenv(filter_env_var);
  if (!v) return std::nullopt;
  return std::string(v);
}

Filter filter_from_env_text(const std::optional<std::string>& text) {
  // An unset, empty or unparsable text ends at the same "info" filter, so a typing error in the
  // variable does not stop start-up.
  if (text) {
    if (auto f = Filter::parse(*text)) return *f;
  }
  return Filter::level(Level::info);
}

bool color_from_env() {
  const char* v = std::getenv("NO_COLOR");
  return v == nullptr || *v == '\0';
}

std::string daily_file_name(std::chrono::system_clock::time_point t, std::string_view prefix) {
  using namespace std::chrono;
  year_month_day ymd{floor<days>(t)};
  return fmt::format("{}.{:04}-{:02}-{:02}", prefix, static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

void uninstall() { detail::exchange_core(nullptr); }

}  // namespace logging
