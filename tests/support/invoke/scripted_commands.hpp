#pragma once
// The harness's stand-in for command bodies: a test scripts the answer of a
// command that is not built or not wanted real, and under --strict every
// other command that is not real answers a harness error. Everything here
// runs on the shell's event loop.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.hpp"
#include "records/records.hpp"
#include "shell/shell.hpp"

namespace invoke {

// True when `value` holds every member of the partial object `match`
// (objects compared member by member, everything else exactly).
bool contains_partial(const records::Value& value, const records::Value& match);

class ScriptedCommands {
 public:
  ScriptedCommands(orvane::CommandParts parts, bool strict);

  // {"cmd":C,"match":M,"ok":V} / {"cmd":C,"match":M,"err":V} [,"hold":true],
  // or {"reset":true}. The error text when the line is malformed.
  std::optional<std::string> script(const records::Value& line);
  // {"cmd":C,"match":M}: answers the held calls of C whose arguments contain M.
  std::optional<std::string> release(const records::Value& line);
  // "C" or ["C", ...]: C runs its real body even under --strict.
  std::optional<std::string> make_real(const records::Value& line);

  // The handler the shell calls: scripts first, then the strict check, then `real`.
  shell::CommandHandler wrap(shell::CommandHandler real);

  // Calls waiting for a release; dropped unanswered at the end of the input.
  std::size_t held() const { return held_.size(); }
  void drop_held() { held_.clear(); }

  // The commands with bodies when the harness's strict mode was fixed: the
  // shell commands, the sign-in and account commands, the self-update commands.
  static const std::vector<std::string_view>& real_by_default();

 private:
  struct Answer {
    bool ok = true;
    std::string json;
    bool hold = false;
  };
  struct Script {
    std::string cmd;
    records::Value match;
    std::vector<Answer> answers;  // the last one repeats
    std::size_t next = 0;
  };
  struct Held {
    std::string cmd;
    records::Value args;
    shell::CommandReply reply;
    shell::Responder responder;
  };

  bool handle(const shell::CommandRequest& request, const shell::Responder& responder);

  orvane::CommandParts parts_;  // what the dispatcher checks a call against
  bool strict_;
  std::set<std::string, std::less<>> real_;
  std::vector<Script> scripts_;
  std::vector<Held> held_;
};

}  // namespace invoke
