#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/known_folders.hpp"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMaxMessage = 1u << 20;
constexpr char kAck = 1;

fs::path runtime_of(const SingleInstanceConfig& c) {
  if (!c.runtime_folder.empty()) return c.runtime_folder;
  return known_folder(KnownFolder::Runtime).value_or(fs::path("/tmp"));
}

std::expected<sockaddr_un, std::string> address_of(const fs::path& p) {
  sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  const std::string s = p.string();
  if (s.size() >= sizeof addr.sun_path) return std::unexpected(fmt::format("socket path {} is too long", s));
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

// Whether some open file description holds the lock, without taking it.
bool lock_held(const fs::path& lock) {
  int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

int connect_to(const fs::path& socket_path) {
  auto addr = address_of(socket_path);
  if (!addr) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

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

void set_timeouts(int fd, int seconds) {
  timeval tv {seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Frame: 4-byte little-endian length, then cwd and each argument, each
// ended by a NUL byte (an argument may hold any other byte, '|' included).
std::string encode(const HandOver& m) {
  std::string body = m.cwd.string();
  body.push_back('\0');
  for (const auto& a : m.args) {
    body += a;
    body.push_back('\0');
  }
  std::string frame(4, '\0');
  auto len = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((len >> (8 * i)) & 0xff);
  return frame + body;
}

std::optional<HandOver> decode(const std::string& body) {
  if (body.empty() || body.back() != '\0') return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < body.size()) {
    auto end = body.find('\0', start);
    parts.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  HandOver m;
  m.cwd = parts.front();
  m.args.assign(parts.begin() + 1, parts.end());
  return m;
}

}  // namespace

fs::path instance_socket_path(const SingleInstanceConfig& c) { return runtime_of(c) / (c.app_id + ".sock"); }
fs::path instance_lock_path(const SingleInstanceConfig& c) { return runtime_of(c) / (c.app_id + ".lock"); }

InstanceState probe_instance(const SingleInstanceConfig& config) {
  int fd = connect_to(instance_socket_path(config));
  if (fd >= 0) {
    ::close(fd);
    return InstanceState::Ready;
  }
  return lock_held(instance_lock_path(config)) ? InstanceState::Starting : InstanceState::None;
}

std::expected<void, std::string> deliver_to_instance(const SingleInstanceConfig& config,
                                                     const HandOver& message,
                                                     std::chrono::milliseconds wait_ready,
                                                     std::chrono::milliseconds poll) {
  const auto deadline = std::chrono::steady_clock::now() + wait_ready;
  int fd = -1;
  for (;;) {
    fd = connect_to(instance_socket_path(config));
    if (fd >= 0) break;
    if (!lock_held(instance_lock_path(config))) return std::unexpected(std::string("no launcher is running"));
    if (std::chrono::steady_clock::now() + poll > deadline) {
      return std::unexpected(std::string("the launcher did not come up"));
    }
    std::this_thread::sleep_for(poll);
  }
  set_timeouts(fd, 30);
  std::string frame = encode(message);
  char ack = 0;
  bool ok = frame.size() - 4 <= kMaxMessage && write_all(fd, frame.data(), frame.size()) &&
            read_all(fd, &ack, 1) && ack == kAck;
  ::close(fd);
  if (!ok) return std::unexpected(std::string("the launcher did not take the hand-over"));
  return {};
}

std::expected<std::unique_ptr<SingleInstance>, SingleInstance::AcquireError> SingleInstance::acquire(
    const SingleInstanceConfig& config) {
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->socket_path_ = instance_socket_path(config);
  const fs::path lock = instance_lock_path(config);
  std::error_code ec;
  fs::create_directories(lock.parent_path(), ec);
  self->lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (self->lock_fd_ < 0) {
    return std::unexpected(AcquireError{AcquireFailure::Error, fmt::format("cannot open {}: {}", lock.string(), std::strerror(errno))});
  }
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(self->lock_fd_, F_OFD_SETLK, &fl) != 0) {
    int err = errno;
    if (err == EAGAIN || err == EACCES) return std::unexpected(AcquireError{AcquireFailure::AlreadyRunning, {}});
    return std::unexpected(AcquireError{AcquireFailure::Error, fmt::format("cannot lock {}: {}", lock.string(), std::strerror(err))});
  }
  return self;
}

SingleInstance::~SingleInstance() { release(); }

std::expected<void, std::string> SingleInstance::listen(Handler handler) {
  if (lock_fd_ < 0) return std::unexpected(std::string("the single-instance lock was released"));
  if (listen_fd_ >= 0) return std::unexpected(std::string("already listening"));
  auto addr = address_of(socket_path_);
  if (!addr) return std::unexpected(addr.error());
  // We hold the lock, so a socket file left here belongs to a launcher that
  // ended without cleaning up.
  struct stat st {};
  if (::lstat(socket_path_.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return std::unexpected(fmt::format("{} is not a socket", socket_path_.string()));
    ::unlink(socket_path_.c_str());
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(fmt::format("cannot create a socket: {}", std::strerror(errno)));
  // The runtime folder is the user's own (0700) and every peer's uid is
  // checked; the mode is narrowed as well.
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr);
  if (rc == 0) ::chmod(socket_path_.c_str(), 0600);
  if (rc != 0 || ::listen(fd, 16) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(fmt::format("cannot listen on {}: {}", socket_path_.string(), std::strerror(err)));
  }
  if (::lstat(socket_path_.c_str(), &st) == 0) {
    socket_dev_ = st.st_dev;
    socket_ino_ = st.st_ino;
  }
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(fd);
    ::unlink(socket_path_.c_str());
    return std::unexpected(fmt::format("cannot create a pipe: {}", std::strerror(errno)));
  }
  listen_fd_ = fd;
  handler_ = std::move(handler);
  accept_thread_ = std::thread([this] { accept_loop(); });
  return {};
}

void SingleInstance::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    ucred cred {};
    socklen_t len = sizeof cred;
    // Only processes of our own user may hand anything over.
    if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      ::close(c);
      continue;
    }
    set_timeouts(c, 5);
    unsigned char head[4];
    std::optional<HandOver> message;
    if (read_all(c, head, 4)) {
      std::uint32_t n = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<std::uint32_t>(head[3]) << 24);
      if (n > 0 && n <= kMaxMessage) {
        std::string body(n, '\0');
        if (read_all(c, body.data(), n)) message = decode(body);
      }
    }
    if (message) {
      if (handler_) handler_(std::move(*message));
      write_all(c, &kAck, 1);
    }
    ::close(c);
  }
}

void SingleInstance::release() {
  if (accept_thread_.joinable()) {
    char b = 1;
    (void)!::write(wake_[1], &b, 1);
    accept_thread_.join();
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    // Remove the socket only if it is still the one we bound.
    struct stat st {};
    if (::lstat(socket_path_.c_str(), &st) == 0 && st.st_dev == socket_dev_ && st.st_ino == socket_ino_) {
      ::unlink(socket_path_.c_str());
    }
  }
  for (int& w : wake_) {
    if (w >= 0) ::close(w);
    w = -1;
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);  // drops the OFD lock
    lock_fd_ = -1;
  }
}

}  // namespace platform
