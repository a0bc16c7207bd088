/*
 * Reads the state of processes from /proc, and starts, watches and ends them. The listing
 * functions walk all_pids and read each process's files separately, so a process that ends in
 * between drops out or comes back partly filled. A pid can be used again, which is why the start
 * time from its stat line goes with it: spawn records it and poll_running compares it. run_capture
 * builds on spawn and drains two pipes until the program has ended. A child from spawn that is not
 * detached must be waited for by the caller, as wait_for_exit does.
 */
#include "platform/process.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include <fmt/format.h>

#include "child_wait.hpp"
#include "platform/unique_fd.hpp"
#include <base/ascii.hpp>
#include <base/number.hpp>

extern char** environ;

namespace platform {
namespace fs = std::filesystem;

namespace {

// Reads to the end rather than by size, as /proc files report a size of 0. No value means the open
// or a read failed; an empty file gives an empty string. Past 1 << 22 = 4194304 bytes it stops and
// returns what it has.
std::optional<std::string> read_small_file(const fs::path& p) {
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > (1u << 22)) break;  // a command line is never this long
  }
  return out;
}

std::optional<fs::path> read_link(const fs::path& p) {
  std::error_code ec;
  auto target = fs::read_symlink(p, ec);
  if (ec) return std::nullopt;
  return target;
}

fs::path proc_dir(pid_t pid) { return fs::path("/proc") / std::to_string(pid); }

// The error is an errno value: that of the failed read, ESRCH if none was set, or EINVAL for a
// line that does not parse. poll_running tells an ended process from a real failure by it.
std::expected<ProcStat, int> read_stat(pid_t pid) {
  auto text = read_small_file(proc_dir(pid) / "stat");
  if (!text) return std::unexpected(errno ? errno : ESRCH);
  auto fields = parse_proc_stat(*text);
  if (!fields) return std::unexpected(EINVAL);
  return std::move(*fields);
}

// Real and effective uid from the "Uid:" line of /proc/PID/status.
std::pair<std::optional<uid_t>, std::optional<uid_t>> read_uids(pid_t pid) {
  auto text = read_small_file(proc_dir(pid) / "status");
  if (!text) return {};
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("Uid:")) {
      std::istringstream l(line.substr(4));
      unsigned long real = 0, effective = 0;
      if (!(l >> real)) return {};
      if (!(l >> effective)) return {static_cast<uid_t>(real), std::nullopt};
      return {static_cast<uid_t>(real), static_cast<uid_t>(effective)};
    }
  }
  return {};
}

std::vector<pid_t> all_pids() {
  std::vector<pid_t> pids;
  DIR* d = ::opendir("/proc");
  if (!d) return pids;
  while (auto* e = ::readdir(d)) {
    // Names such as "self" or "net" are not numbers and fall out here, as does a number too large
    // for pid_t, which the cast would turn negative.
    const auto pid = base::parse_unsigned<std::uint32_t>(e->d_name, base::Plus::refused);
    if (pid && *pid > 0 && *pid <= std::numeric_limits<pid_t>::max()) pids.push_back(static_cast<pid_t>(*pid));
  }
  ::closedir(d);
  std::sort(pids.begin(), pids.end());
  return pids;
}

// The file name behind the exe link is preferred because the kernel cuts comm to 15 characters.
// The link cannot be read for kernel threads or for many processes of other users, and comm then
// stands in.
std::string exe_name(pid_t pid, const std::string& comm) {
  if (auto exe = read_link(proc_dir(pid) / "exe")) {
    auto name = exe->filename().string();
    if (!name.empty()) return name;
  }
  return comm;
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  // The name may hold blanks and parentheses: it ends at the last ')'.
  auto open = text.find('(');
  auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  ProcStat f;
  f.comm = std::string(text.substr(open + 1, close - open - 1));
  std::istringstream rest{std::string(text.substr(close + 1))};
  std::vector<std::string> fields;
  std::string tok;
  while (rest >> tok) fields.push_back(tok);
  // fields[0] is field 3 (state); start time is field 22.
  if (fields.size() < 20) return std::nullopt;
  f.state = fields[0].empty() ? '?' : fields[0][0];
  f.ppid = static_cast<pid_t>(std::strtol(fields[1].c_str(), nullptr, 10));
  // Field n of the line sits at index n - 3, so the start time, field 22, is at 19; that is why 20
  // fields are demanded above. It counts clock ticks since boot.
  f.start_time = std::strtoull(fields[19].c_str(), nullptr, 10);
  return f;
}

// Each argument ends with a NUL, and the last NUL adds no argument: "a\0\0b\0" gives "a", "" and
// "b". Text without a final NUL is taken to its end as the last argument.
std::vector<std::string> split_command_line(std::string_view text) {
  std::vector<std::string> args;
  size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    args.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// Has three results: an error when the session cannot be read, an empty optional when no session
// is set, and otherwise its number. 4294967295, which is (uint32_t)-1, is the kernel's mark for
// unset.
LoginSession login_session_of(pid_t pid) {
  const fs::path file = proc_dir(pid) / "sessionid";
  auto fail = [pid](std::string_view why) {
    return std::unexpected(fmt::format("could not read the login session of process {}: {}", pid, why));
  };
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    const int e = errno;
    // A kernel built without audit keeps no login sessions: none is set.
    struct stat st{};
    // ENOENT alone does not tell a missing feature from a missing process, so the process folder
    // is asked as well; only if it is there does this count as unset.
    if (e == ENOENT && ::stat(proc_dir(pid).c_str(), &st) == 0) return std::optional<std::uint32_t>();
    return fail(std::strerror(e));
  }
  char buf[32];
  ssize_t n = 0;
  do {
    n = ::read(fd.get(), buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(std::strerror(errno));
  std::string_view text(buf, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  const auto v = base::parse_unsigned<std::uint32_t>(text, base::Plus::refused);
  if (!v) return fail("not a session number");
  if (*v == 4294967295U) return std::optional<std::uint32_t>();  // unset
  return v;
}

// Unreadable on either side means no match, while unset on either side matches whatever number the
// other holds. So 3 and unset are the same session here, 3 and 4 are not.
bool same_login_session(const LoginSession& a, const LoginSession& b) {
  if (!a || !b) return false;
  if (!*a || !*b) return true;
  return **a == **b;
}

namespace {

// What tells where the process runs from, after its stat line.
ProcessInfo located(pid_t pid, const ProcStat& s) {
  ProcessInfo info;
  info.pid = pid;
  info.parent_pid = s.ppid;
  info.start_time = s.start_time;
  info.zombie = s.state == 'Z' || s.state == 'X';
  info.image_path = read_link(proc_dir(pid) / "exe");
  info.name = info.image_path && !info.image_path->filename().empty() ? info.image_path->filename().string() : s.comm;
  info.comm = s.comm;
  if (auto cmd = read_small_file(proc_dir(pid) / "cmdline"); cmd && !cmd->empty()) {
    info.command_line = split_command_line(*cmd);
  }
  info.cwd = read_link(proc_dir(pid) / "cwd");
  return info;
}

// The stat read stands for the process being there at all.
std::optional<ProcessInfo> process_location(pid_t pid) {
  auto s = read_stat(pid);
  if (pid <= 0 || !s) return std::nullopt;
  return located(pid, *s);
}

}  // namespace

std::vector<ProcessInfo> list_process_locations() {
  std::vector<ProcessInfo> out;
  for (pid_t pid : all_pids()) {
    if (auto info = process_location(pid)) out.push_back(std::move(*info));
  }
  return out;
}

std::expected<ProcessInfo, std::string> inspect_process(pid_t pid) {
  struct stat st{};
  if (pid <= 0 || ::stat(proc_dir(pid).c_str(), &st) != 0) {
    return std::unexpected(fmt::format("could not open process {}: {}", pid, std::strerror(pid <= 0 ? ESRCH : errno)));
  }
  auto s = read_stat(pid);
  if (!s) return std::unexpected(fmt::format("could not read process times: {}", std::strerror(s.error())));
  ProcessInfo info = located(pid, *s);
  std::tie(info.uid, info.effective_uid) = read_uids(pid);
  info.login_session = login_session_of(pid);
  return info;
}

std::vector<ProcessInfo> list_processes() {
  std::vector<ProcessInfo> out;
  for (pid_t pid : all_pids()) {
    if (auto info = inspect_process(pid)) out.push_back(std::move(*info));
  }
  return out;
}

std::vector<ProcessImage> list_process_images() {
  std::vector<ProcessImage> out;
  for (pid_t pid : all_pids()) {
    auto image = read_link(proc_dir(pid) / "exe");
    if (!image || image->filename().empty()) continue;
    auto s = read_stat(pid);
    if (!s || s->state == 'Z' || s->state == 'X') continue;
    auto name = image->filename().string();
    out.push_back(ProcessImage{pid, std::move(*image), std::move(name)});
  }
  return out;
}

std::optional<std::pair<pid_t, std::string>> process_entry(pid_t pid) {
  auto s = read_stat(pid);
  if (pid <= 0 || !s) return std::nullopt;
  return std::pair{s->ppid, exe_name(pid, s->comm)};
}

bool image_name_matches(std::string_view a, std::string_view b) { return base::iequals(a, b); }

// Finds the one process called child_name whose parent is called parent_name. A second match gives
// no result, as does no match, so the caller never gets an arbitrary pick.
std::optional<pid_t> find_process(std::string_view parent_name, std::string_view child_name) {
  std::map<pid_t, std::pair<std::string, pid_t>> table;
  for (pid_t pid : all_pids()) {
    if (auto s = read_stat(pid)) table[pid] = {exe_name(pid, s->comm), s->ppid};
  }
  std::optional<pid_t> found;
  for (const auto& [pid, entry] : table) {
    if (!image_name_matches(entry.first, child_name)) continue;
    auto parent = table.find(entry.second);
    if (parent == table.end() || !image_name_matches(parent->second.first, parent_name)) continue;
    if (found) return std::nullopt;
    found = pid;
  }
  return found;
}

// True only if the pid is there, has not ended and started at start_time; a different start time
// means the number now belongs to another process, so the one asked about is gone. Errors other
// than a missing entry are passed on, which still_running folds into false.
std::expected<bool, std::error_code> poll_running(pid_t pid, std::uint64_t start_time) {
  if (pid <= 0) return false;
  auto s = read_stat(pid);
  if (!s) {
    // No entry: the process has ended.
    if (s.error() == ENOENT || s.error() == ESRCH) return false;
    return std::unexpected(std::error_code(s.error(), std::generic_category()));
  }
  if (s->state == 'Z' || s->state == 'X') return false;
  return s->start_time == start_time;
}

bool still_running(pid_t pid, std::uint64_t start_time) {
  const auto running = poll_running(pid, start_time);
  return running && *running;
}

namespace {

// One "address:port" field of /proc/net/tcp: eight hex digits of the address
// as a native-order word, a colon, four hex digits of the port.
bool parse_tcp_end(std::string_view text, TcpEndpoint& out) {
  // 8 + 1 + 4 = 13 characters. On a little-endian machine "0100007F:1F90" reads as the word
  // 0x0100007F, which ntohl turns into 0x7F000001, the loopback address; the port is plain hex,
  // 0x1F90 = 8080.
  if (text.size() != 13 || text[8] != ':') return false;
  std::uint32_t raw = 0;
  std::uint16_t port = 0;
  // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the size is checked; the end pointer bounds the read
  if (std::from_chars(text.data(), text.data() + 8, raw, 16).ec != std::errc()) return false;
  if (std::from_chars(text.data() + 9, text.data() + 13, port, 16).ec != std::errc()) return false;
  out.address = ntohl(raw);
  out.port = port;
  return true;
}

// The next field of a table line, skipping blanks.
std::string_view next_field(std::string_view line, std::size_t& at) {
  while (at < line.size() && line[at] == ' ') ++at;
  const std::size_t start = at;
  while (at < line.size() && line[at] != ' ') ++at;
  return line.substr(start, at - start);
}

constexpr std::string_view time_wait = "06";

}  // namespace

std::optional<TcpRow> parse_tcp_row(std::string_view line) {
  std::size_t at = 0;
  (void)next_field(line, at);  // slot
  const std::string_view local_text = next_field(line, at);
  const std::string_view remote_text = next_field(line, at);
  const std::string_view state = next_field(line, at);
  TcpRow row;
  if (!parse_tcp_end(local_text, row.local) || !parse_tcp_end(remote_text, row.remote)) return std::nullopt;
  for (int skip = 0; skip < 5; ++skip) (void)next_field(line, at);  // queues, timer, retransmits, uid, timeout
  const std::string_view inode = next_field(line, at);
  if (inode.empty()) return std::nullopt;
  row.time_wait = state == time_wait;
  row.inode = std::string(inode);
  return row;
}

// The result has one slot per entry of wanted, in the same order, and an empty slot means that no
// owner, or more than one, was found. It works in two passes: the kernel's table turns each
// address pair into a socket inode, then the descriptor links of the processes turn the inode into
// a pid. Failing to read the table leaves all slots empty.
std::vector<std::optional<SocketOwner>> tcp_socket_owners(std::span<const TcpConnection> wanted) {
  std::vector<std::optional<SocketOwner>> owners(wanted.size());
  if (wanted.empty()) return owners;
  std::string table;
  {
    UniqueFd fd(::open("/proc/net/tcp", O_RDONLY | O_CLOEXEC));
    if (!fd) return owners;
    std::vector<char> buf(64uz * 1024);
    for (;;) {
      const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return owners;
      if (n == 0) break;
      table.append(buf.data(), static_cast<std::size_t>(n));
    }
  }
  // Only rows whose remote end is one asked for can be ours; a socket in
  // TIME_WAIT has no owner left. The first matching row decides.
  std::set<std::uint16_t> remote_ports;
  for (const auto& w : wanted) remote_ports.insert(w.remote.port);
  std::map<std::string, std::vector<std::size_t>> inodes;  // "socket:[N]" -> indexes into `wanted`
  std::vector<bool> matched(wanted.size(), false);
  std::vector<std::uint64_t> inode_of(wanted.size(), 0);
  std::string_view rest(table);
  const std::size_t header = rest.find('\n');
  rest = header == std::string_view::npos ? std::string_view() : rest.substr(header + 1);
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    const auto row = parse_tcp_row(line);
    if (!row || row->time_wait || !remote_ports.contains(row->remote.port)) continue;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      const auto& w = wanted[i];
      if (matched[i] || w.local.address != row->local.address || w.local.port != row->local.port ||
          w.remote.address != row->remote.address || w.remote.port != row->remote.port)
        continue;
      // Set before the inode is parsed: a first matching row with inode 0 settles the entry as
      // having no owner, and later rows are not tried for it.
      matched[i] = true;
      std::uint64_t inode = 0;
      const auto [end, ec] = std::from_chars(row->inode.data(), row->inode.data() + row->inode.size(), inode);
      if (ec != std::errc() || end != row->inode.data() + row->inode.size() || inode == 0) continue;
      inode_of[i] = inode;
      // A list of indexes, as the same connection may be asked for twice in wanted; both slots
      // then get the answer.
      inodes[fmt::format("socket:[{}]", inode)].push_back(i);
    }
  }
  if (inodes.empty()) return owners;

  // One walk over every process's descriptors for all the sockets at once.
  std::vector<std::set<pid_t>> holders(wanted.size());
  for (pid_t pid : all_pids()) {
    fs::path fd_dir = proc_dir(pid) / "fd";
    DIR* d = ::opendir(fd_dir.c_str());
    if (!d) continue;  // another user's process: not ours to read
    while (auto* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char buf[64];
      // readlinkat adds no terminating NUL, so the length it returns bounds the string. A longer
      // target is cut at 63 characters, while the longest socket name has 8 + 20 + 1 = 29.
      const ssize_t n = ::readlinkat(::dirfd(d), e->d_name, buf, sizeof buf - 1);
      if (n <= 0) continue;
      auto hit = inodes.find(std::string(buf, static_cast<std::size_t>(n)));
      if (hit == inodes.end()) continue;
      for (std::size_t i : hit->second) holders[i].insert(pid);
    }
    ::closedir(d);
  }
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (holders[i].size() == 1) owners[i] = SocketOwner{*holders[i].begin(), inode_of[i]};
  }
  return owners;
}

std::optional<pid_t> tcp_socket_owner(TcpEndpoint local, TcpEndpoint remote) {
  const TcpConnection one{local, remote};
  auto owner = tcp_socket_owners(std::span(&one, 1)).front();
  if (!owner) return std::nullopt;
  return owner->pid;
}

bool holds_socket(pid_t pid, std::uint64_t inode) {
  const std::string wanted = fmt::format("socket:[{}]", inode);
  DIR* d = ::opendir((proc_dir(pid) / "fd").c_str());
  if (!d) return false;
  bool held = false;
  while (auto* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char buf[64];
    const ssize_t n = ::readlinkat(::dirfd(d), e->d_name, buf, sizeof buf - 1);
    if (n > 0 && std::string_view(buf, static_cast<std::size_t>(n)) == wanted) {
      held = true;
      break;
    }
  }
  ::closedir(d);
  return held;
}

// Sorted inode numbers; a socket held through two descriptors is listed twice. An empty list can
// also mean that the descriptors could not be read.
std::vector<std::uint64_t> held_sockets(pid_t pid) {
  std::vector<std::uint64_t> held;
  DIR* d = ::opendir((proc_dir(pid) / "fd").c_str());
  if (!d) return held;
  constexpr std::string_view prefix = "socket:[";
  while (auto* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char buf[64];
    const ssize_t n = ::readlinkat(::dirfd(d), e->d_name, buf, sizeof buf - 1);
    if (n <= 0) continue;
    const std::string_view link(buf, static_cast<std::size_t>(n));
    if (!link.starts_with(prefix) || !link.ends_with(']')) continue;
    std::uint64_t inode = 0;
    const char* first = link.data() + prefix.size();
    const char* last = link.data() + link.size() - 1;
    const auto [end, ec] = std::from_chars(first, last, inode);
    if (ec == std::errc() && end == last) held.push_back(inode);
  }
  ::closedir(d);
  std::sort(held.begin(), held.end());
  return held;
}

// ---- spawn ----------------------------------------------------------------

std::string SpawnError::message() const { return fmt::format("could not start {}: {}", program, std::strerror(error)); }

std::string SpawnError::reason() const { return std::strerror(error); }

namespace {

// The parent's environment less what the options name, then what they set.
std::vector<std::string> child_environment(const SpawnOptions& o) {
  std::vector<std::string> env_strings;
  if (!o.clear_env) {
    for (char** e = environ; e && *e; ++e) {
      std::string_view kv(*e);
      auto eq = kv.find('=');
      std::string name(kv.substr(0, eq));
      // A name in o.env is dropped here whether it has a value or not, so an entry without a value
      // removes the variable and one with a value does not appear twice.
      if (!o.env.contains(name)) env_strings.emplace_back(kv);
    }
  }
  for (const auto& [name, value] : o.env) {
    if (value) env_strings.push_back(name + "=" + *value);
  }
  return env_strings;
}

// The null-terminated array exec takes; it points into `strings`.
std::vector<char*> exec_array(std::vector<std::string>& strings) {
  std::vector<char*> array;
  array.reserve(strings.size() + 1);
  for (auto& s : strings) array.push_back(s.data());
  array.push_back(nullptr);
  return array;
}

void set_child_signals(posix_spawnattr_t& attr, bool detached) {
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (detached) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  sigset_t none, defaults;
  sigemptyset(&none);
  // The child starts with no signal blocked; a mask set in the calling thread would otherwise pass
  // through exec.
  posix_spawnattr_setsigmask(&attr, &none);
  // Ignored signals survive exec; our SIGPIPE choice must not reach the child.
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
}

// The child gets its three standard streams and the descriptors it is to
// inherit; every other descriptor of ours is closed in it.
void set_child_descriptors(posix_spawn_file_actions_t& actions, const SpawnOptions& o) {
  auto stdio = [&](int target, int given, int null_flags) {
    if (given >= 0) {
      posix_spawn_file_actions_adddup2(&actions, given, target);
    } else if (o.detached) {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_flags, 0);
    }
  };
  // The actions run in the child in the order they are added. The streams are copied before the
  // closes below, which also cover the given descriptors when they lie above 2.
  stdio(0, o.stdin_fd, O_RDONLY);
  stdio(1, o.stdout_fd, O_WRONLY);
  stdio(2, o.stderr_fd, O_WRONLY);

  std::set<int> keep(o.inherit_fds.begin(), o.inherit_fds.end());
  for (int fd : keep) posix_spawn_file_actions_adddup2(&actions, fd, fd);  // clears close-on-exec
  // Descriptors above the highest kept one go in a single closefrom; the gaps below it are closed
  // one by one. With 5 and 9 kept, those open among 3, 4, 6, 7 and 8 are listed, and closefrom
  // starts at 10.
  int highest = keep.empty() ? 2 : std::max(2, *keep.rbegin());
  if (DIR* d = ::opendir("/proc/self/fd")) {
    int self = ::dirfd(d);
    std::vector<int> open_fds;
    while (auto* e = ::readdir(d)) {
      int fd = std::atoi(e->d_name);
      if (e->d_name[0] != '.' && fd > 2 && fd < highest && fd != self && !keep.contains(fd)) {
        open_fds.push_back(fd);
      }
    }
    ::closedir(d);
    for (int fd : open_fds) posix_spawn_file_actions_addclose(&actions, fd);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);
}

}  // namespace

std::expected<Child, SpawnError> spawn(const SpawnOptions& o) {
  SpawnError failure{o.program.string(), 0};

  std::vector<std::string> env_strings = child_environment(o);
  // env_strings and argv_strings must outlive the spawn call unchanged, as the arrays hold
  // pointers into them.
  std::vector<char*> envp = exec_array(env_strings);
  std::vector<std::string> argv_strings;
  argv_strings.push_back(o.program.string());
  argv_strings.insert(argv_strings.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv = exec_array(argv_strings);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  set_child_signals(attr, o.detached);
  set_child_descriptors(actions, o);

  std::string cwd = o.cwd ? o.cwd->string() : std::string();
  if (o.cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  pid_t pid = 0;
  // Only a bare name is searched for on PATH; one with a slash goes to posix_spawn as it is, and
  // since the change of folder runs before exec, a relative one is then taken from o.cwd.
  const bool search = o.program.string().find('/') == std::string::npos;
  int rc = search ? ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data())
                  : ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    failure.error = rc;
    return std::unexpected(failure);
  }
  Child child{pid, 0};
  // Read before anything reaps the child: until then even an ended child keeps its pid and its
  // stat line. The start time stays 0 if the line cannot be read.
  if (auto s = read_stat(pid)) child.start_time = s->start_time;
  // A detached child is reaped for the caller, who must not wait for it too.
  if (o.detached) detail::reap_in_background(pid);
  return child;
}

// Blocks until the child ends and reaps it, after which the pid may be used again. It works only
// for a child of this process that nothing else has reaped. Either code or signal is set in the
// result.
std::expected<ExitStatus, std::string> wait_for_exit(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno == EINTR) continue;
    return std::unexpected(fmt::format("waiting for process {} failed: {}", pid, std::strerror(errno)));
  }
  ExitStatus out;
  if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
  return out;
}

std::string CaptureError::message() const {
  switch (kind) {
    case Kind::StartFailed: return detail;
    case Kind::TimedOut: return fmt::format("{} did not finish in time and was stopped", detail);
    case Kind::WaitFailed: return detail;
  }
  return detail;
}

namespace {

enum class CaptureEnd { Exited, TimedOut, ReadFailed, WaitFailed };

// Reads the program's two streams into `result` until it has ended with both
// closed (its status then in `result`), the deadline passes, or reading or
// waiting fails.
CaptureEnd read_until_exit(pid_t pid, UniqueFd& out_read, UniqueFd& err_read, Captured& result,
                           std::chrono::milliseconds time_out) {
  const auto deadline = std::chrono::steady_clock::now() + time_out;
  UniqueFd* streams[2] = {&out_read, &err_read};
  pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    // Tested on each round, so a program that keeps writing cannot outrun it, and a time_out of 0
    // ends here before anything is read.
    if (now >= deadline) return CaptureEnd::TimedOut;
    bool open_streams = fds[0].fd >= 0 || fds[1].fd >= 0;
    if (!open_streams) {
      // Both streams closed: the program is ending, or handed them away.
      int status = 0;
      // WNOHANG, because a program may close both streams and run on; the deadline must still
      // apply to it.
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        ExitStatus s;
        if (WIFEXITED(status)) s.code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
        result.status = s;
        return CaptureEnd::Exited;
      }
      if (r < 0 && errno != EINTR) return CaptureEnd::WaitFailed;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // With both streams closed poll has nothing to watch and serves as a pause of at most 50 ms
    // between the waitpid tries; otherwise it wakes at least once a second. With under a
    // millisecond to go, left is 0 and the max below makes it 1, so the loop does not spin.
    int wait_ms = static_cast<int>(std::min<long long>(left, open_streams ? 1000 : 50));
    int n = ::poll(fds, 2, std::max(1, wait_ms));
    if (n < 0 && errno != EINTR) return CaptureEnd::ReadFailed;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[8192];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        streams[i]->reset();
        // poll passes over a negative descriptor, which keeps both slots in place.
        fds[i].fd = -1;
      }
    }
  }
}

}  // namespace

std::expected<Captured, CaptureError> run_capture(const fs::path& program, const std::vector<std::string>& args,
                                                  std::chrono::milliseconds time_out) {
  int out_ends[2], err_ends[2];
  if (::pipe2(out_ends, O_CLOEXEC) != 0) {
    return std::unexpected(
        CaptureError{CaptureError::Kind::StartFailed, SpawnError{program.string(), errno}.message()});
  }
  UniqueFd out_read(out_ends[0]), out_write(out_ends[1]);
  if (::pipe2(err_ends, O_CLOEXEC) != 0) {
    return std::unexpected(
        CaptureError{CaptureError::Kind::StartFailed, SpawnError{program.string(), errno}.message()});
  }
  UniqueFd err_read(err_ends[0]), err_write(err_ends[1]);
  UniqueFd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  SpawnOptions o;
  o.program = program;
  o.args = args;
  o.stdin_fd = null_in.get();
  o.stdout_fd = out_write.get();
  o.stderr_fd = err_write.get();
  auto child = spawn(o);
  // Our write ends must go at once: while one is open here, the pipe never reports its end, and
  // read_until_exit would run to the deadline.
  out_write.reset();
  err_write.reset();
  null_in.reset();
  if (!child) return std::unexpected(CaptureError{CaptureError::Kind::StartFailed, child.error().message()});

  Captured result;
  const CaptureEnd end = read_until_exit(child->pid, out_read, err_read, result, time_out);
  out_read.reset();
  err_read.reset();
  // Output is returned only for a program that ended in time; in the other cases what was read is
  // dropped and the child is killed, then reaped so that no zombie stays.
  if (end == CaptureEnd::Exited) return result;
  ::kill(child->pid, SIGKILL);
  (void)wait_for_exit(child->pid);
  if (end == CaptureEnd::TimedOut) return std::unexpected(CaptureError{CaptureError::Kind::TimedOut, program.string()});
  const std::string_view step = end == CaptureEnd::WaitFailed ? "waiting for" : "reading from";
  return std::unexpected(
      CaptureError{CaptureError::Kind::WaitFailed, fmt::format("{} {} failed", step, program.string())});
}

// False only when root is not a valid pid or cannot be signalled; true does not mean that the
// processes are already gone, since SIGKILL is sent and not waited for.
bool end_process_tree(pid_t root) {
  if (root <= 0) return false;
  // Stop first so nothing forks new children while the tree is collected.
  if (::kill(root, SIGSTOP) != 0) return false;
  std::multimap<pid_t, pid_t> children;
  for (pid_t pid : all_pids()) {
    if (auto s = read_stat(pid)) children.emplace(s->ppid, pid);
  }
  // Grows while it is walked: the children of each entry go to the back, so the list runs from
  // parents to descendants, each pid once.
  std::vector<pid_t> tree{root};
  for (size_t i = 0; i < tree.size(); ++i) {
    auto [b, e] = children.equal_range(tree[i]);
    for (auto it = b; it != e; ++it) {
      if (std::find(tree.begin(), tree.end(), it->second) == tree.end()) {
        ::kill(it->second, SIGSTOP);
        tree.push_back(it->second);
      }
    }
  }
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) ::kill(*it, SIGKILL);
  return true;
}

bool is_in_use(const fs::path& file) {
  const auto in_use = file_in_use(file);
  return !in_use || *in_use;
}

// Looks for locks first and then for open descriptors, the latter in processes of the same user
// only, our own included. A file that does not exist is not in use.
std::expected<bool, std::error_code> file_in_use(const fs::path& file) {
  const auto error = [] { return std::unexpected(std::error_code(errno, std::generic_category())); };
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return error();
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return error();
  // flock locks and fcntl locks do not see each other on a local file system, so both kinds are
  // tried. This one has to be taken to be tested and is released right away.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return true;
  ::flock(fd.get(), LOCK_UN);
  struct flock probe{};
  probe.l_type = F_RDLCK;  // a read lock conflicts with any write lock held by others
  probe.l_whence = SEEK_SET;
  if (::fcntl(fd.get(), F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return true;
  // A write-type probe also meets read locks, which the first probe cannot see. The struct is
  // reset because the call writes its answer into it, and l_pid has to be 0 for the OFD commands.
  probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  bool locked = ::fcntl(fd.get(), F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  // Closed before the scan below, which would otherwise find this very descriptor and report the
  // file as in use.
  fd.reset();
  if (locked) return true;

  const uid_t me = ::getuid();
  for (pid_t pid : all_pids()) {
    struct stat pst{};
    if (::stat(proc_dir(pid).c_str(), &pst) != 0 || pst.st_uid != me) continue;
    fs::path fd_dir = proc_dir(pid) / "fd";
    DIR* d = ::opendir(fd_dir.c_str());
    if (!d) continue;
    bool holds = false;
    while (auto* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      struct stat fst{};
      // Flag 0 follows the link to the open file, and device plus inode identify it whatever name
      // it was opened by.
      if (::fstatat(::dirfd(d), e->d_name, &fst, 0) == 0 && fst.st_dev == st.st_dev && fst.st_ino == st.st_ino) {
        holds = true;
        break;
      }
    }
    ::closedir(d);
    if (holds) return true;
  }
  return false;
}

// With SIGPIPE ignored, a write to a closed pipe or socket fails with EPIPE instead of ending the
// process; set_child_signals restores the default in children.
void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
