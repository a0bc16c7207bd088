#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// How an elevated run ended.
struct ElevatedOutcome {
  enum class Kind {
    Exited,     // the program ran; `exit_code` holds its code
    Cancelled,  // the prompt was dismissed or the authorisation refused
    Failed,     // anything else; `message` says what
  };
  Kind kind = Kind::Failed;
  std::uint32_t exit_code = 0;
  std::string message;
};

// Runs an argv vector (argv[0] the program) to its end. Tests replace it.
using ElevationRunner = std::function<ElevatedOutcome(const std::vector<std::string>& argv)>;

// The real runner: posix_spawn and wait; a program killed by a signal is
// Failed with "PROGRAM ended by signal N".
ElevatedOutcome run_and_wait(const std::vector<std::string>& argv);

// Runs programs with administrator rights: through pkexec when this process
// is not root and pkexec is present, else directly. The numeric uid stands
// for the account the grant is for.
class Elevation {
 public:
  struct Options {
    ElevationRunner runner;                       // default: run_and_wait
    std::optional<bool> is_root;                  // default: geteuid() == 0
    std::optional<std::filesystem::path> pkexec;  // default: found on PATH
  };
  Elevation();
  explicit Elevation(Options options);

  // The argv that `run_elevated` hands to the runner.
  std::vector<std::string> command_for(const std::filesystem::path& program,
                                       const std::vector<std::string>& args) const;
  bool uses_prompt() const { return !is_root_ && pkexec_.has_value(); }

  ElevatedOutcome run_elevated(const std::filesystem::path& program, const std::vector<std::string>& args) const;

 private:
  ElevationRunner runner_;
  bool is_root_ = false;
  std::optional<std::filesystem::path> pkexec_;
};

// A failure of the grant: the outermost message over its cause.
struct GrantError {
  std::string message;
  std::string cause;  // may be empty
  // "message: cause", or the message alone.
  std::string full() const;
};

// Checks the path the opened folder really is (after every link on the way
// was resolved); an error text refuses the grant.
using FinalPathCheck = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

// Creates `folder` with its parents, opens it without following a final
// link (a link is refused), re-checks the opened folder's real path with
// `check`, and adds POSIX ACL entries giving `uid` read, write and execute
// on the folder and, as the default ACL, on everything created below it.
std::expected<void, GrantError> grant_write_access(const std::filesystem::path& folder, uid_t uid,
                                                   const FinalPathCheck& check);

// A numeric account id as the worker's command line carries it.
std::expected<uid_t, std::string> parse_account(const std::string& text);

// Finds a program on PATH.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

}  // namespace platform
