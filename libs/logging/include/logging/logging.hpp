#pragma once
// The logging facade every library uses.
//
//   LOG_INFO("kdist_core::update::install", "file patched", {{"path", p.string()}, {"bytes", n}});
//
// An event has a level, a target (the module path of the code that logs), a message and
// named fields. The macros check the level before anything else is evaluated, so a filtered
// event costs one relaxed atomic load. Field values are formatted with fmt ("{}"), lazily,
// only once the event has passed every filter; a value's type needs an fmt formatter in
// the translation unit that logs it (fmt/std.h for paths, fmt/chrono.h for durations).
//
// Fields refer to their values without copying them: build them inside the logging call,
// never keep a Field beyond it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/core.h>

#include "logging/log_reload.hpp"

#ifndef FMT_HEADER_ONLY
// fmt's formatting loop is compiled into libfmt, which exports it; without
// this, every source that formats a field into a string compiles the whole of
// it (integer, float and range writers) again.
FMT_BEGIN_NAMESPACE
namespace detail {
extern template FMT_API void vformat_to<char>(buffer<char>&, basic_string_view<char>,
                                              basic_format_args<FMT_BUFFER_CONTEXT(type_identity_t<char>)>, locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
#endif

namespace logging {

// Most severe first; a filter at a level passes that level and the more severe ones.
enum class Level : std::uint8_t { error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// "error", "warn", "info", "debug", "trace".
std::string_view level_word(Level level) noexcept;
// Exactly one of the five lowercase words, byte for byte; nothing otherwise.
std::optional<Level> level_from_word(std::string_view word) noexcept;

// A reference to a value of any fmt-formattable type, formatted on demand.
class Value {
 public:
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Value>)
  Value(const T& v) noexcept : ptr_(static_cast<const void*>(&v)), fn_(&format_value<T>) {}

  // Appends the whole formatted text.
  void format(std::string& out) const { fn_(ptr_, out, npos); }
  // Appends at most `max_bytes` bytes of the formatted text.
  void format_prefix(std::string& out, std::size_t max_bytes) const { fn_(ptr_, out, max_bytes); }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  using Fn = void (*)(const void*, std::string&, std::size_t);

  template <class T>
  static void format_value(const void* p, std::string& out, std::size_t max_bytes) {
    const T& v = *static_cast<const T*>(p);
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      std::string_view s = v;
      out.append(s.substr(0, max_bytes));
    } else if (max_bytes == npos) {
      fmt::format_to(std::back_inserter(out), "{}", v);
    } else {
      char buf[64];
      std::size_t n = max_bytes < sizeof buf ? max_bytes : sizeof buf;
      auto r = fmt::format_to_n(buf, n, "{}", v);
      out.append(buf, r.out);
    }
  }

  const void* ptr_;
  Fn fn_;
};

struct Field {
  std::string_view name;
  Value value;
};

// What a per-event hook and the outputs see of one event.
struct EventView {
  Level level;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;

  // The first field with this name, or null.
  const Field* field(std::string_view name) const noexcept;
};

// Which events pass: a default level plus `target=level` directives. A directive applies to
// its target and every module below it ("net" covers "net::http2"); the longest one wins.
class Filter {
 public:
  static Filter level(Level level);
  // Our syntax: comma-separated items, each a level word (any ASCII case) setting the
  // default, or `target=level`; blanks around items and parts are ignored. Nothing when the
  // text is not such a list (the empty text included).
  static std::optional<Filter> parse(std::string_view directives);

  bool enabled(Level level, std::string_view target) const noexcept;
  // The most verbose level any target can reach.
  Level max_level() const noexcept;
  bool has_directives() const noexcept { return !directives_.empty(); }

  friend bool operator==(const Filter&, const Filter&) = default;

 private:
  struct Directive {
    std::string target;
    Level level;
    friend bool operator==(const Directive&, const Directive&) = default;
  };
  Level default_level_ = Level::info;
  std::vector<Directive> directives_;
};

// A filter for one of the five level words, compared byte for byte ("Info", " info" and
// "warning" yield nothing); it passes that level and the more severe ones for every target.
std::optional<Filter> parse_log_level(std::string_view word);

std::string_view message(ReloadError e) noexcept;

// The set-level command's work apart from saving: lowercases `requested`, refuses a word that
// is not one of the five with "Unknown log level '{level}' (expected error/warn/info/debug/trace)",
// swaps the filter in ("Could not apply log level: {error}" on failure), calls `save` with the
// word (its error text is returned unchanged), then logs at info "log level changed" with the
// field `level` under `target`. Returns the word applied.
using SaveLevel = std::function<std::expected<void, std::string>(const std::string& word)>;
std::expected<std::string, std::string> set_log_level(const LogReload& reload, std::string_view requested,
                                                      const SaveLevel& save, std::string_view target);

namespace detail {
// The most verbose level of the installed filter; 0 while nothing is installed.
inline std::atomic<std::uint8_t> max_level{0};
bool enabled_slow(Level level, std::string_view target) noexcept;
void emit(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) noexcept;
inline void emit_list(Level level, std::string_view target, std::string_view message,
                      std::initializer_list<Field> fields = {}) noexcept {
  emit(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}
}  // namespace detail

inline bool enabled(Level level, std::string_view target) noexcept {
  if (static_cast<std::uint8_t>(level) > detail::max_level.load(std::memory_order_relaxed)) return false;
  return detail::enabled_slow(level, target);
}

// Logs one event when it passes the filter. Prefer the macros, which skip evaluating the
// fields' expressions for filtered events.
inline void log(Level level, std::string_view target, std::string_view message,
                std::initializer_list<Field> fields = {}) noexcept {
  if (enabled(level, target))
    detail::emit(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

}  // namespace logging

// The fields' values are referred to, not copied, so the call that formats them must be in
// the same full-expression as the braces that build them.
#define ORVANE_LOG_AT(lvl, target, ...)                                   \
  do {                                                                    \
    const ::std::string_view orvane_log_target_{target};                  \
    if (::logging::enabled(lvl, orvane_log_target_)) {                    \
      ::logging::detail::emit_list(lvl, orvane_log_target_, __VA_ARGS__); \
    }                                                                     \
  } while (0)

// LOG_X(target, message) or LOG_X(target, message, {{"name", value}, ...})
#define LOG_ERROR(target, message, ...) \
  ORVANE_LOG_AT(::logging::Level::error, target, message __VA_OPT__(, ) __VA_ARGS__)
#define LOG_WARN(target, message, ...) ORVANE_LOG_AT(::logging::Level::warn, target, message __VA_OPT__(, ) __VA_ARGS__)
#define LOG_INFO(target, message, ...) ORVANE_LOG_AT(::logging::Level::info, target, message __VA_OPT__(, ) __VA_ARGS__)
#define LOG_DEBUG(target, message, ...) \
  ORVANE_LOG_AT(::logging::Level::debug, target, message __VA_OPT__(, ) __VA_ARGS__)
#define LOG_TRACE(target, message, ...) \
  ORVANE_LOG_AT(::logging::Level::trace, target, message __VA_OPT__(, ) __VA_ARGS__)
