/*
 * Finds out which program a service runs, its persist folder and its state. query_service asks the
 * platform's service control, while service_binary_path and parse_service_state read the same
 * facts from the text of a service query. Both routes split the command line with
 * parse_service_command.
 */
#include "kpm-core/accelerator/service.hpp"

#include "support/text.hpp"
#include <platform/process.hpp>
#include <platform/service_control.hpp>

namespace kpm_core::accelerator {

namespace {

// Lines split at line feeds, a trailing carriage return dropped.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  while (true) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The callback returns true to stop. Empty text still gives one call with an empty line, as
    // does the end of text that closes with a line feed.
    if (f(line)) return;
    if (nl == std::string_view::npos) return;
    text.remove_prefix(nl + 1);
  }
}

std::string_view trim_start(std::string_view s) {
  std::string_view t = text::trim(s);
  // The trimmed view points into s, so the distance between the two starts is the count of leading
  // blanks: "  ab " moves on by 2 and gives "ab ". Blank input returns early, without using that
  // distance.
  return t.empty() ? t : s.substr(static_cast<std::size_t>(t.data() - s.data()));
}

ServiceState from_platform(platform::ServiceState s) {
  switch (s) {
    case platform::ServiceState::Running: return ServiceState::Running;
    case platform::ServiceState::Stopped: return ServiceState::Stopped;
    case platform::ServiceState::StartPending:
    case platform::ServiceState::StopPending: return ServiceState::Pending;
    case platform::ServiceState::NotFound:
    case platform::ServiceState::Unknown: break;
  }
  return ServiceState::Unknown;
}

}  // namespace

// Quotes group words and are dropped; a backslash is an ordinary character, so Windows paths
// survive. `"C:\My Dir\a.exe" --persist D:\c` gives the program `C:\My Dir\a.exe` and the folder
// `D:\c`.
std::optional<ServiceCommand> parse_service_command(std::string_view command_line) {
  std::vector<std::string> words;
  std::string word;
  // Tracked apart from the word's length, so that "" counts as an empty word while repeated blanks
  // add none.
  bool present = false;
  bool quoted = false;
  for (char c : command_line) {
    if (c == '"') {
      quoted = !quoted;
      present = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (present) words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is cleared before reuse.
      word.clear();
      present = false;
    } else {
      word.push_back(c);
      present = true;
    }
  }
  // The last word has no blank after it to push it; an unclosed quote ends here too.
  if (present) words.push_back(std::move(word));
  if (words.empty()) return std::nullopt;

  ServiceCommand command{words.front(), std::nullopt};
  // The bound leaves out a "--persist" in last place, which has no value after it. This form wins
  // over "--persist=" wherever the two stand, as the joined form is searched only afterwards.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "--persist") {
      command.persist_dir = words[i + 1];
      return command;
    }
  }
  constexpr std::string_view joined = "--persist=";
  for (const auto& w : words) {
    if (w.starts_with(joined)) {
      command.persist_dir = w.substr(joined.size());
      break;
    }
  }
  return command;
}

std::optional<ServiceCommand> service_binary_path(std::string_view query_output) {
  std::optional<ServiceCommand> found;
  for_each_line(query_output, [&](std::string_view line) {
    line = trim_start(line);
    if (!line.starts_with("BINARY_PATH_NAME")) return false;
    // The first colon ends the key, so the one after a drive letter stays in the path. The first
    // line with this key ends the scan, even when it yields no command.
    if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      found = parse_service_command(text::trim(line.substr(colon + 1)));
    }
    return true;
  });
  return found;
}

ServiceState parse_service_state(std::string_view query_output) {
  ServiceState state = ServiceState::Unknown;
  for_each_line(query_output, [&](std::string_view line) {
    if (!trim_start(line).starts_with("STATE")) return false;
    std::string upper(line);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // The key above is matched as written, the state word in any case. "STOP_PENDING" doesn't
    // contain "STOPPED", so it reaches the pending test; a paused service counts as pending too.
    if (upper.find("RUNNING") != std::string::npos) {
      state = ServiceState::Running;
    } else if (upper.find("STOPPED") != std::string::npos) {
      state = ServiceState::Stopped;
    } else if (upper.find("PENDING") != std::string::npos || upper.find("PAUSED") != std::string::npos) {
      state = ServiceState::Pending;
    }
    return true;
  });
  return state;
}

std::optional<ServiceInfo> query_service(platform::ServiceControl& control) {
  for (auto name : service_names) {
    const std::string n(name);
    auto state = control.query(n);
    // Any failure for one name moves on to the next, so the first name with a known state and a
    // readable command line wins.
    if (!state || *state == platform::ServiceState::NotFound) continue;
    auto line = control.exec_start(n);
    if (!line) continue;
    auto command = parse_service_command(*line);
    if (!command) continue;
    return ServiceInfo{n, from_platform(*state), std::move(*command)};
  }
  return std::nullopt;
}

std::optional<ServiceInfo> query_service() {
  platform::SystemdServiceControl control;
  return query_service(control);
}

std::optional<std::string> run_capture(const std::filesystem::path& program, const std::vector<std::string>& args,
                                       std::chrono::nanoseconds time_out) {
  // Rounded up, so a positive wait under a millisecond doesn't become 0: 1,500,000 ns gives 2 ms.
  auto captured = platform::run_capture(program, args, std::chrono::ceil<std::chrono::milliseconds>(time_out));
  if (!captured) return std::nullopt;
  // Error output follows all of the standard output, not interleaved with it. The program's exit
  // status isn't looked at here.
  return captured->out + captured->err;
}

}  // namespace kpm_core::accelerator
