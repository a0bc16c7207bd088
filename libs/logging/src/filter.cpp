/*
 * Parses filter texts and answers whether a level passes for a target. A text is a comma-separated
 * list in which a bare level word sets the default and target=level adds a directive. A query
 * takes the limit of the longest directive covering the target, or the default if none does.
 */
#include <algorithm>
#include <array>

#include "logging/logging.hpp"
#include <base/ascii.hpp>

namespace logging {

namespace {

// The order mirrors the Level values, which start at 1: "error" is index 0 and level 1, "trace"
// index 4 and level 5.
constexpr std::array<std::string_view, 5> words = {"error", "warn", "info", "debug", "trace"};

std::string_view trim(std::string_view s) { return base::trim(s, " \t\n\r"); }

// Level words in the variable are read without regard to ASCII case ("DEBUG" works).
std::optional<Level> level_any_case(std::string_view word) {
  // No level word is longer than five letters, so longer input is refused before a lower-case copy
  // is made.
  if (word.size() > 5) return std::nullopt;
  return level_from_word(base::to_lower(word));
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.';
  });
}

// A directive covers its target and everything below it: "net" covers "net::http2" but not
// "network", where the rest is "work" and not a "::" part.
bool covers(std::string_view directive, std::string_view target) {
  if (!target.starts_with(directive)) return false;
  std::string_view rest = target.substr(directive.size());
  return rest.empty() || rest.starts_with("::");
}

}  // namespace

std::string_view level_word(Level level) noexcept {
  // A level value of 0 wraps to a huge index and so ends in "?" as well.
  auto i = static_cast<std::size_t>(level) - 1;
  return i < words.size() ? words[i] : std::string_view("?");
}

std::optional<Level> level_from_word(std::string_view word) noexcept {
  for (std::size_t i = 0; i < words.size(); ++i)
    if (word == words[i]) return static_cast<Level>(i + 1);
  return std::nullopt;
}

const Field* EventView::field(std::string_view name) const noexcept {
  for (const Field& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

Filter Filter::level(Level level) {
  Filter f;
  f.default_level_ = level;
  return f;
}

// One bad item rejects the whole text. Empty items are skipped, so "info," parses, but at least
// one real item is needed, so "," does not.
std::optional<Filter> Filter::parse(std::string_view text) {
  Filter f;
  bool any = false;
  while (true) {
    std::size_t comma = text.find(',');
    std::string_view item = trim(text.substr(0, comma));
    if (!item.empty()) {
      std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        auto level = level_any_case(item);
        if (!level) return std::nullopt;
        f.default_level_ = *level;
      } else {
        std::string_view target = trim(item.substr(0, eq));
        auto level = level_any_case(trim(item.substr(eq + 1)));
        if (!level || !valid_target(target)) return std::nullopt;
        // A repeated target replaces the earlier level, which keeps one directive per target.
        auto same = std::find_if(f.directives_.begin(), f.directives_.end(),
                                 [&](const Directive& d) { return d.target == target; });
        if (same != f.directives_.end())
          same->level = *level;
        else
          f.directives_.push_back({std::string(target), *level});
      }
      any = true;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (!any) return std::nullopt;
  return f;
}

bool Filter::enabled(Level level, std::string_view target) const noexcept {
  Level limit = default_level_;
  std::size_t best = 0;
  bool found = false;
  for (const Directive& d : directives_) {
    if (covers(d.target, target) && (!found || d.target.size() > best)) {
      limit = d.level;
      best = d.target.size();
      found = true;
    }
  }
  return level <= limit;
}

Level Filter::max_level() const noexcept {
  Level m = default_level_;
  // A higher value is more verbose, so the maximum admits whatever the default or any directive
  // could let through.
  for (const Directive& d : directives_) m = std::max(m, d.level);
  return m;
}

// Stricter than parse: one exact lower-case word, with no blanks or directives.
std::optional<Filter> parse_log_level(std::string_view word) {
  auto level = level_from_word(word);
  if (!level) return std::nullopt;
  return Filter::level(*level);
}

}  // namespace logging
