/*
 * Makes sure one launcher runs per user and lets a later start hand its working directory and
 * arguments to it. A lock on one file decides who is running; a UNIX socket beside it carries the
 * hand-overs. The running side calls acquire, then listen, which starts a thread in accept_loop
 * that reads frames, runs the handler and answers with an ack. The sending side uses
 * probe_instance or deliver_to_instance, which fall back on the lock when the socket does not
 * answer. release stops the thread, then removes the socket, then drops the lock, and that order
 * matters.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/known_folders.hpp"

namespace platform {
namespace fs = std::filesystem;

namespace {

// Counts the body without its 4-byte header. Sender and receiver both hold to it, so a body of
// 1048576 bytes passes and one byte more is refused on either side.
constexpr std::uint32_t max_message = 1u << 20;
// Sent after the handler has returned. The sender takes any other byte, or a connection closed
// without one, as a failed hand-over.
constexpr char ack_byte = 1;
// A hand-over connection has this long for its whole frame, however it
// trickles in; at most this many are read at once (a newcomer pushes the
// oldest out), so strangers cannot hold a second start up.
constexpr auto frame_deadline = std::chrono::seconds(5);
constexpr std::size_t max_pending_hand_overs = 32;

std::expected<fs::path, std::string> runtime_of(const SingleInstanceConfig& c) {
  if (!c.runtime_folder.empty()) return c.runtime_folder;
  // Never /tmp itself or a folder someone else made: a hand-over there
  // could reach another user.
  if (auto folder = known_folder(KnownFolder::Runtime)) return *folder;
  return std::unexpected(std::string("no private runtime folder for this user"));
}

std::expected<sockaddr_un, std::string> address_of(const fs::path& p) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string s = p.string();
  // The comparison is >= because the ending NUL must fit too: with the 108 bytes Linux gives
  // sun_path, the longest usable path has 107.
  if (s.size() >= sizeof addr.sun_path) return std::unexpected(fmt::format("socket path {} is too long", s));
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

// Returns an empty descriptor for every failure, be it a path that is too long, a missing socket
// file or a refused connection. Callers look at the lock file to tell a launcher that is still
// starting from none at all.
UniqueFd connect_to(const fs::path& socket_path) {
  auto addr = address_of(socket_path);
  if (!addr) return {};
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0) return {};
  return fd;
}

// The listening end of a UNIX connection runs as this user.
bool listener_is_ours(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a peer that has gone away into an error return instead of a SIGPIPE that would end the
// process. A timeout from set_timeouts also ends here as false.
bool write_all(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Succeeds only with all n bytes. A peer that closes early makes recv return 0, which is how the
// sender learns that its hand-over was dropped.
bool read_all(int fd, void* data, size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The limits apply to each single send or recv, not to the exchange as a whole.
void set_timeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Frame: 4-byte little-endian length, then cwd and each argument, each
// ended by a NUL byte (an argument may hold any other byte, '|' included).
std::string encode(const HandOver& m) {
  // For cwd "/a" and the arguments "x" and "" the body is "/a", NUL, "x", NUL, NUL: 6 bytes, so
  // the header is 06 00 00 00. The ending NULs are what keeps an empty argument from vanishing.
  std::string body = m.cwd.string();
  body.push_back('\0');
  for (const auto& a : m.args) {
    body += a;
    body.push_back('\0');
  }
  std::string frame(4, '\0');
  auto len = static_cast<std::uint32_t>(body.size());
  // Lowest byte first: a body of 300 bytes (0x12C) gives 2C 01 00 00.
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((len >> (8 * i)) & 0xff);
  return frame + body;
}

}  // namespace

// Reverses the body part of encode; the caller strips the 4-byte header first. A body of a single
// NUL is valid and gives an empty cwd with no arguments.
std::optional<HandOver> decode_hand_over(std::string_view body) {
  // The loop relies on the last byte being NUL. Without it find could return npos, end + 1 would
  // wrap to 0 and the loop would start over without end. A non-empty body also guarantees that
  // parts.front() exists.
  if (body.empty() || body.back() != '\0') return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < body.size()) {
    auto end = body.find('\0', start);
    parts.emplace_back(body.substr(start, end - start));
    start = end + 1;
  }
  HandOver m;
  m.cwd = parts.front();
  m.args.assign(parts.begin() + 1, parts.end());
  return m;
}

std::expected<fs::path, std::string> instance_file_path(const SingleInstanceConfig& c, std::string_view suffix) {
  auto folder = runtime_of(c);
  if (!folder) return std::unexpected(std::move(folder.error()));
  return *folder / (c.app_id + std::string(suffix));
}
std::expected<fs::path, std::string> instance_socket_path(const SingleInstanceConfig& c) {
  return instance_file_path(c, ".sock");
}
std::expected<fs::path, std::string> instance_lock_path(const SingleInstanceConfig& c) {
  return instance_file_path(c, ".lock");
}

// Asks about the lock without taking it, so a probe never gets in the way of a launcher that is
// starting. A file that cannot be opened counts as not locked.
bool file_lock_held(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return false;
  // Zeroed on purpose: start and length 0 cover the whole file, and the OFD commands require l_pid
  // to be 0.
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // The kernel overwrites fl with a conflicting lock if there is one, or sets l_type to F_UNLCK if
  // there is none. The descriptor opened above is a separate open file description, so a lock held
  // by this same process shows up as well.
  return ::fcntl(fd.get(), F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// A launcher holds the lock from acquire on but can be reached only after listen; a held lock
// without a listener of ours therefore means Starting. If the paths cannot be worked out the
// answer is None.
InstanceState probe_instance(const SingleInstanceConfig& config) {
  auto socket = instance_socket_path(config);
  auto lock = instance_lock_path(config);
  if (!socket || !lock) return InstanceState::None;
  if (auto fd = connect_to(*socket); fd && listener_is_ours(fd.get())) return InstanceState::Ready;
  return file_lock_held(*lock) ? InstanceState::Starting : InstanceState::None;
}

// Blocks the caller while a launcher is starting, for up to about wait_ready, and then until the
// ack arrives. Success means the receiver decoded the message and its handler, if set, has
// returned.
std::expected<void, std::string> deliver_to_instance(const SingleInstanceConfig& config, const HandOver& message,
                                                     std::chrono::milliseconds wait_ready,
                                                     std::chrono::milliseconds poll) {
  auto socket = instance_socket_path(config);
  if (!socket) return std::unexpected(std::move(socket.error()));
  auto lock = instance_lock_path(config);
  if (!lock) return std::unexpected(std::move(lock.error()));
  const auto deadline = std::chrono::steady_clock::now() + wait_ready;
  UniqueFd fd;
  for (;;) {
    fd = connect_to(*socket);
    if (fd) break;
    // With the lock free nobody is on the way up, so waiting would be pointless and the call fails
    // at once.
    if (!file_lock_held(*lock)) return std::unexpected(std::string("no launcher is running"));
    // Stops when another sleep would overrun the deadline. With wait_ready 1000 ms and poll 300 ms
    // the attempts come at about 0, 300, 600 and 900 ms; after the last, 900 + 300 is past 1000.
    if (std::chrono::steady_clock::now() + poll > deadline) {
      return std::unexpected(std::string("the launcher did not come up"));
    }
    std::this_thread::sleep_for(poll);
  }
  // Nothing is sent to a listener of another user.
  if (!listener_is_ours(fd.get())) return std::unexpected(std::string("the hand-over socket belongs to another user"));
  // The ack is sent after the handler returns, so this also limits how long the sender waits for
  // the handler to do its work.
  set_timeouts(fd.get(), 30);
  std::string frame = encode(message);
  char ack = 0;
  // The size test comes first, so a message that is too large fails before a byte is sent.
  bool ok = frame.size() - 4 <= max_message && write_all(fd.get(), frame.data(), frame.size()) &&
            read_all(fd.get(), &ack, 1) && ack == ack_byte;
  fd.reset();
  if (!ok) return std::unexpected(std::string("the launcher did not take the hand-over"));
  return {};
}

std::expected<std::unique_ptr<SingleInstance>, SingleInstance::AcquireError> SingleInstance::acquire(
    const SingleInstanceConfig& config) {
  // Owns the lock descriptor from the moment it is opened, so each early return below closes it
  // again.
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  auto socket = instance_socket_path(config);
  auto lock_path = instance_lock_path(config);
  if (!socket || !lock_path)
    return std::unexpected(AcquireError{AcquireFailure::Error, socket ? lock_path.error() : socket.error()});
  self->socket_path_ = std::move(*socket);
  const fs::path lock = std::move(*lock_path);
  std::error_code ec;
  // The error code is not looked at: if the folder is missing afterwards, the open below fails and
  // reports why.
  fs::create_directories(lock.parent_path(), ec);
  // The file stays on disk after release, since its existence means nothing and only the lock on
  // it counts. O_CLOEXEC matters here: a child program that inherited the descriptor would keep
  // the lock held after this process had ended.
  self->lock_fd_ = UniqueFd(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!self->lock_fd_) {
    return std::unexpected(
        AcquireError{AcquireFailure::Error, fmt::format("cannot open {}: {}", lock.string(), std::strerror(errno))});
  }
  // Another user's lock file must not decide whether this user's launcher runs.
  struct stat owner{};
  // Looks at the opened descriptor rather than the path, so the file checked is the very one that
  // gets locked.
  if (::fstat(self->lock_fd_.get(), &owner) != 0 || owner.st_uid != ::getuid()) {
    return std::unexpected(
        AcquireError{AcquireFailure::Error, fmt::format("{} belongs to another user", lock.string())});
  }
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // Does not wait. An OFD lock belongs to the open descriptor and not to the process, so closing
  // some other descriptor of the same file does not drop it, and a second acquire within one
  // process is turned away as well.
  if (::fcntl(self->lock_fd_.get(), F_OFD_SETLK, &fl) != 0) {
    int err = errno;
    if (err == EAGAIN || err == EACCES) return std::unexpected(AcquireError{AcquireFailure::AlreadyRunning, {}});
    return std::unexpected(
        AcquireError{AcquireFailure::Error, fmt::format("cannot lock {}: {}", lock.string(), std::strerror(err))});
  }
  return self;
}

SingleInstance::~SingleInstance() { release(); }

// Needs the lock from acquire and works once per object, as release gives the lock up for good.
// The handler runs on the accept thread, not on the caller's.
std::expected<void, std::string> SingleInstance::listen(Handler handler) {
  if (!lock_fd_) return std::unexpected(std::string("the single-instance lock was released"));
  if (listen_fd_) return std::unexpected(std::string("already listening"));
  auto addr = address_of(socket_path_);
  if (!addr) return std::unexpected(addr.error());
  // We hold the lock, so a socket file left here belongs to a launcher that
  // ended without cleaning up.
  struct stat st{};
  if (::lstat(socket_path_.c_str(), &st) == 0) {
    // Anything but a socket is left alone and reported, so a stray regular file or link at this
    // path is not deleted.
    if (!S_ISSOCK(st.st_mode)) return std::unexpected(fmt::format("{} is not a socket", socket_path_.string()));
    ::unlink(socket_path_.c_str());
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(fmt::format("cannot create a socket: {}", std::strerror(errno)));
  // The runtime folder is the user's own (0700) and every peer's uid is
  // checked; the mode is narrowed as well.
  int rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&*addr), sizeof *addr);
  // Done between bind and listen, while connection attempts are still refused.
  if (rc == 0) ::chmod(socket_path_.c_str(), 0600);
  if (rc != 0 || ::listen(fd.get(), 16) != 0) {
    int err = errno;
    fd.reset();
    return std::unexpected(fmt::format("cannot listen on {}: {}", socket_path_.string(), std::strerror(err)));
  }
  // Remembered so that release can tell this socket file from another one put at the same path
  // later.
  if (::lstat(socket_path_.c_str(), &st) == 0) {
    socket_dev_ = st.st_dev;
    socket_ino_ = st.st_ino;
  }
  // The accept thread may sleep in poll without a time limit; a byte in this pipe is how release
  // wakes it.
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    int err = errno;
    fd.reset();
    ::unlink(socket_path_.c_str());
    return std::unexpected(fmt::format("cannot create a pipe: {}", std::strerror(err)));
  }
  wake_read_ = UniqueFd(wake[0]);
  wake_write_ = UniqueFd(wake[1]);
  listen_fd_ = std::move(fd);
  handler_ = std::move(handler);
  // Started last, because accept_loop reads the descriptors and the handler without locking.
  accept_thread_ = std::thread([this] { accept_loop(); });
  return {};
}

namespace {

// One hand-over connection being read: its frame so far and its deadline.
struct PendingHandOver {
  UniqueFd fd;
  // Holds the header as well as the body. Its size is the sole record of how far reading has got.
  std::string frame;
  std::chrono::steady_clock::time_point deadline;
};

// Length of the whole frame once its header is in; 0 while it is not, or
// when the header asks for no body or too much (the connection is dropped).
std::optional<std::size_t> frame_size(const std::string& frame) {
  if (frame.size() < 4) return 0;
  const auto* h = reinterpret_cast<const unsigned char*>(frame.data());
  // The top byte is widened to unsigned before the shift, because a value of 0x80 or more shifted
  // by 24 would not fit a signed int.
  const std::uint32_t n = h[0] | (h[1] << 8) | (h[2] << 16) | (static_cast<std::uint32_t>(h[3]) << 24);
  if (n == 0 || n > max_message) return std::nullopt;
  return 4 + static_cast<std::size_t>(n);
}

// More means that nothing further is there yet. Dropped covers a bad header, a read error and a
// peer that closed before its frame was whole.
enum class ReadOutcome { More, Whole, Dropped };

// Reads what is there without waiting, never past the frame.
ReadOutcome read_more(PendingHandOver& p) {
  for (;;) {
    auto whole = frame_size(p.frame);
    if (!whole) return ReadOutcome::Dropped;
    if (*whole != 0 && p.frame.size() == *whole) return ReadOutcome::Whole;
    // Asks for the rest of the header first, then for the body in steps of at most 65536 bytes: a
    // body of 100000 takes at least two reads, 65536 and 34464.
    const std::size_t want = *whole == 0 ? 4 - p.frame.size() : std::min<std::size_t>(*whole - p.frame.size(), 65536);
    const std::size_t had = p.frame.size();
    p.frame.resize(had + want);
    const ssize_t r = ::recv(p.fd.get(), p.frame.data() + had, want, MSG_DONTWAIT);
    // Cuts the buffer back to what really arrived; on an error or a close r counts as 0 and the
    // frame is as before.
    p.frame.resize(had + static_cast<std::size_t>(std::max<ssize_t>(r, 0)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadOutcome::More;
    if (r <= 0) return ReadOutcome::Dropped;
  }
}

}  // namespace

// Serves all connections from one thread: a round waits in poll, reads what has arrived, hands
// over whole frames and then accepts at most one newcomer. A slow handler therefore holds up the
// other connections.
void SingleInstance::accept_loop() {
  std::vector<PendingHandOver> pending;
  std::vector<pollfd> fds;
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    int timeout_ms = -1;
    // Slot 0 is the listener and slot 1 the wake pipe, so pending[i] sits at fds[i + 2]. Both
    // lists must keep the same order until the results are read.
    fds = {{listen_fd_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    for (const auto& p : pending) {
      fds.push_back({p.fd.get(), POLLIN, 0});
      // Rounded up, so that 0.4 ms left becomes a wait of 1 ms. Rounding down would give 0 and
      // make the loop spin until the deadline had passed.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(p.deadline - now).count();
      const int wait = static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
      timeout_ms = timeout_ms < 0 ? wait : std::min(timeout_ms, wait);
    }
    if (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the connections. Returning closes those still pending, and their senders see
    // a failed hand-over.
    if (fds[1].revents != 0) return;

    now = std::chrono::steady_clock::now();
    std::vector<PendingHandOver> still;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      PendingHandOver& p = pending[i];
      // Waiting bytes are read before the deadline is looked at, so a frame completed in this
      // round is still accepted when its time has just run out.
      const auto outcome = fds[i + 2].revents != 0 ? read_more(p) : ReadOutcome::More;
      if (outcome == ReadOutcome::Whole) {
        if (auto message = decode_hand_over(std::string_view(p.frame).substr(4))) {
          if (handler_) handler_(std::move(*message));
          (void)::send(p.fd.get(), &ack_byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        }
      } else if (outcome == ReadOutcome::More && p.deadline > now) {
        // Connections not moved over, whether answered, dropped or expired, are closed when
        // pending is replaced below.
        still.push_back(std::move(p));
      }
    }
    pending = std::move(still);

    // Newcomers are added after the loop above, since an earlier change to pending would break its
    // match with fds.
    if ((fds[0].revents & POLLIN) == 0) continue;
    UniqueFd c(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!c) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    // Only processes of our own user may hand anything over.
    if (::getsockopt(c.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) continue;
    // New entries go to the back, so the first is the oldest.
    if (pending.size() >= max_pending_hand_overs) pending.erase(pending.begin());
    pending.push_back({std::move(c), {}, now + frame_deadline});
  }
}

// May be called again, as the destructor does after an explicit call, because each step copes with
// work already done. It must not be called from the handler: that runs on the accept thread, which
// cannot join itself.
void SingleInstance::release() {
  if (accept_thread_.joinable()) {
    char b = 1;
    (void)!::write(wake_write_.get(), &b, 1);
    // The thread uses the listener and the pipe, so it must have ended before any of them is
    // closed.
    accept_thread_.join();
  }
  if (listen_fd_) {
    listen_fd_.reset();
    // Remove the socket only if it is still the one we bound.
    struct stat st{};
    if (::lstat(socket_path_.c_str(), &st) == 0 && st.st_dev == socket_dev_ && st.st_ino == socket_ino_) {
      ::unlink(socket_path_.c_str());
    }
  }
  wake_read_.reset();
  wake_write_.reset();
  // Comes last: while the lock is held no new launcher can bind the path, so the removal above
  // cannot hit a successor's socket.
  lock_fd_.reset();  // drops the OFD lock
}

}  // namespace platform
