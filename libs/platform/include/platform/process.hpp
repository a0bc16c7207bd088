#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

// The audit login session of a process (/proc/PID/sessionid): its number,
// none when unset (4294967295, or a kernel that keeps no login sessions), or
// the error when the value cannot be read.
using LoginSession = std::expected<std::optional<std::uint32_t>, std::string>;

// What /proc tells about one process. Fields the caller may not read (another
// user's exe or cwd) are absent rather than failing the whole record.
struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent_pid = 0;
  std::optional<std::filesystem::path> image_path;       // /proc/PID/exe
  std::string name;                                      // file name of exe, else comm
  std::string comm;                                      // /proc/PID/comm
  std::optional<std::vector<std::string>> command_line;  // /proc/PID/cmdline
  std::optional<std::filesystem::path> cwd;              // /proc/PID/cwd
  std::optional<uid_t> uid;                              // real uid from status
  std::optional<uid_t> effective_uid;                    // effective uid from status
  LoginSession login_session;
  // Start time in clock ticks since boot (/proc/PID/stat field 22): stable
  // for the life of the process, compared only for equality.
  std::uint64_t start_time = 0;
  bool zombie = false;
};

// Every process this user can see, in ascending pid order.
std::vector<ProcessInfo> list_processes();

// Every process this user can see, in ascending pid order, with only what
// tells where it runs from: pid, name, comm, exe, command line, working
// folder, start time and the zombie mark (four reads a process, not seven;
// no uids, no login session).
std::vector<ProcessInfo> list_process_locations();

// The live (not zombie) processes whose executable this user can read, with
// only that path and its file name: two reads a process where list_processes
// makes seven, for the checks that poll "is it still running from there".
struct ProcessImage {
  pid_t pid = 0;
  std::filesystem::path image_path;
  std::string name;
};
std::vector<ProcessImage> list_process_images();

// The error text is "could not open process PID: ..." or
// "could not read process times: ...".
std::expected<ProcessInfo, std::string> inspect_process(pid_t pid);

LoginSession login_session_of(pid_t pid);
// False when either value could not be read; an unset one never counts as a
// mismatch; two set ones must be equal.
bool same_login_session(const LoginSession& a, const LoginSession& b);

// (parent pid, executable name) of one process, or none.
std::optional<std::pair<pid_t, std::string>> process_entry(pid_t pid);

// The single process named `child_name` whose parent is named `parent_name`
// (ASCII case-insensitive); none when there is no such process or several.
std::optional<pid_t> find_process(std::string_view parent_name, std::string_view child_name);
bool image_name_matches(std::string_view a, std::string_view b);

// True when the process exists, is not a zombie and started at `start_time`.
bool still_running(pid_t pid, std::uint64_t start_time);
// The same, with the system's error when the process's entry exists but
// cannot be read (so whether it ended cannot be told).
std::expected<bool, std::error_code> poll_running(pid_t pid, std::uint64_t start_time);

// The one process holding the IPv4 TCP socket whose local end is `local`
// and remote end `remote` (from /proc/net/tcp and the sockets in
// /proc/*/fd). Several holders count as none.
struct TcpEndpoint {
  std::uint32_t address = 0;  // host byte order, 127.0.0.1 = 0x7f000001
  std::uint16_t port = 0;
};
std::optional<pid_t> tcp_socket_owner(TcpEndpoint local, TcpEndpoint remote);
// The owners of several sockets with one read of the table and one walk of
// the descriptors; rows in TIME_WAIT and rows whose remote end is none of
// those asked for are skipped. One answer per socket asked for, in order:
// the owner, and the socket's inode to ask `holds_socket` about later.
struct TcpConnection {
  TcpEndpoint local;
  TcpEndpoint remote;
};
struct SocketOwner {
  pid_t pid = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const SocketOwner&, const SocketOwner&) = default;
};
std::vector<std::optional<SocketOwner>> tcp_socket_owners(std::span<const TcpConnection> wanted);
// Whether the process has the socket with that inode in its descriptor
// table now (a process of another user cannot be read: false).
bool holds_socket(pid_t pid, std::uint64_t inode);
// The inodes of every socket in the process's descriptor table now, sorted
// (one walk, for many sockets of one process; unreadable: none).
std::vector<std::uint64_t> held_sockets(pid_t pid);

// Readers of the /proc texts behind the calls above; a process writes its
// own name and command line, so they take any bytes.
struct ProcStat {  // /proc/PID/stat
  char state = '?';
  pid_t ppid = 0;
  std::uint64_t start_time = 0;
  std::string comm;
};
std::optional<ProcStat> parse_proc_stat(std::string_view text);
// /proc/PID/cmdline: the arguments, each ended by a NUL byte (the last one
// may lack it).
std::vector<std::string> split_command_line(std::string_view text);
// One row of /proc/net/tcp; none for the header or a row that does not read.
struct TcpRow {
  TcpEndpoint local, remote;
  bool time_wait = false;
  std::string inode;
};
std::optional<TcpRow> parse_tcp_row(std::string_view line);

// ---- Starting programs ----------------------------------------------------

struct SpawnOptions {
  std::filesystem::path program;  // absolute, or looked up on PATH when it has no '/'
  std::vector<std::string> args;  // after argv[0] (argv[0] is `program`)
  // Environment: the parent's, with these changes (nullopt removes a name).
  std::map<std::string, std::optional<std::string>> env;
  bool clear_env = false;  // start from an empty environment instead
  std::optional<std::filesystem::path> cwd;
  // Descriptors the child keeps under the same numbers; all others >= 3 are
  // closed in the child.
  std::vector<int> inherit_fds;
  // Standard streams: -1 inherits ours, otherwise that descriptor is used.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Own session, standard streams on /dev/null unless given, reaped by us.
  bool detached = false;
};

struct SpawnError {
  std::string program;
  int error = 0;                // errno
  std::string message() const;  // "could not start PROGRAM: REASON"
  std::string reason() const;   // the system's text for `error` alone
};

struct Child {
  pid_t pid = 0;
  std::uint64_t start_time = 0;
};

std::expected<Child, SpawnError> spawn(const SpawnOptions& options);

// How a child ended: an exit code or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool success() const { return code && *code == 0; }
};

// Blocks until the child ends (reaps it).
std::expected<ExitStatus, std::string> wait_for_exit(pid_t pid);

// Blocks until the child ends (reaps it) or `stop` is requested; nothing
// when stopped first, and the child is then left running, not reaped.
std::optional<std::expected<ExitStatus, std::string>> wait_for_exit(pid_t pid, const std::stop_token& stop);

// A console program run to its end with standard output and error captured
// and standard input on /dev/null.
struct Captured {
  std::string out;
  std::string err;
  ExitStatus status;
};
struct CaptureError {
  enum class Kind { StartFailed, TimedOut, WaitFailed };
  Kind kind;
  std::string detail;
  std::string message() const;
};
std::expected<Captured, CaptureError> run_capture(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args,
                                                  std::chrono::milliseconds time_out);

// Ends a process and every descendant of it with SIGKILL; false when the
// root could not be signalled.
bool end_process_tree(pid_t pid);

// ---- Files held open ------------------------------------------------------

// True when the file exists and either a non-blocking exclusive lock on it is
// refused, it cannot be opened (other than not existing), or a process of
// this user holds it open. Processes we may not read are skipped.
bool is_in_use(const std::filesystem::path& file);
// The same, with the system's error when the file is there (or may be) but
// cannot be opened to tell.
std::expected<bool, std::error_code> file_in_use(const std::filesystem::path& file);

// Ignores SIGPIPE for the whole process (writes to a closed pipe then fail
// with EPIPE instead of ending us). Call once at start-up.
void ignore_sigpipe();

}  // namespace platform
