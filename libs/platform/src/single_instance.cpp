#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/known_folders.hpp"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t max_message = 1u << 20;
constexpr char ack_byte = 1;

fs::path runtime_of(const SingleInstanceConfig& c) {
  if (!c.runtime_folder.empty()) return c.runtime_folder;
  return known_folder(KnownFolder::Runtime).value_or(fs::path("/tmp"));
}

std::expected<sockaddr_un, std::string> address_of(const fs::path& p) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string s = p.string();
  if (s.size() >= sizeof addr.sun_path) return std::unexpected(fmt::format("socket path {} is too long", s));
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

UniqueFd connect_to(const fs::path& socket_path) {
  auto addr = address_of(socket_path);
  if (!addr) return {};
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0) return {};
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
  timeval tv{seconds, 0};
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

}  // namespace

std::optional<HandOver> decode_hand_over(std::string_view body) {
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

fs::path instance_file_path(const SingleInstanceConfig& c, std::string_view suffix) {
  return runtime_of(c) / (c.app_id + std::string(suffix));
}
fs::path instance_socket_path(const SingleInstanceConfig& c) { return instance_file_path(c, ".sock"); }
fs::path instance_lock_path(const SingleInstanceConfig& c) { return instance_file_path(c, ".lock"); }

bool file_lock_held(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return false;
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return ::fcntl(fd.get(), F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

InstanceState probe_instance(const SingleInstanceConfig& config) {
  if (connect_to(instance_socket_path(config))) return InstanceState::Ready;
  return file_lock_held(instance_lock_path(config)) ? InstanceState::Starting : InstanceState::None;
}

std::expected<void, std::string> deliver_to_instance(const SingleInstanceConfig& config, const HandOver& message,
                                                     std::chrono::milliseconds wait_ready,
                                                     std::chrono::milliseconds poll) {
  const auto deadline = std::chrono::steady_clock::now() + wait_ready;
  UniqueFd fd;
  for (;;) {
    fd = connect_to(instance_socket_path(config));
    if (fd) break;
    if (!file_lock_held(instance_lock_path(config))) return std::unexpected(std::string("no launcher is running"));
    if (std::chrono::steady_clock::now() + poll > deadline) {
      return std::unexpected(std::string("the launcher did not come up"));
    }
    std::this_thread::sleep_for(poll);
  }
  set_timeouts(fd.get(), 30);
  std::string frame = encode(message);
  char ack = 0;
  bool ok = frame.size() - 4 <= max_message && write_all(fd.get(), frame.data(), frame.size()) &&
            read_all(fd.get(), &ack, 1) && ack == ack_byte;
  fd.reset();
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
  self->lock_fd_ = UniqueFd(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!self->lock_fd_) {
    return std::unexpected(
        AcquireError{AcquireFailure::Error, fmt::format("cannot open {}: {}", lock.string(), std::strerror(errno))});
  }
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(self->lock_fd_.get(), F_OFD_SETLK, &fl) != 0) {
    int err = errno;
    if (err == EAGAIN || err == EACCES) return std::unexpected(AcquireError{AcquireFailure::AlreadyRunning, {}});
    return std::unexpected(
        AcquireError{AcquireFailure::Error, fmt::format("cannot lock {}: {}", lock.string(), std::strerror(err))});
  }
  return self;
}

SingleInstance::~SingleInstance() { release(); }

std::expected<void, std::string> SingleInstance::listen(Handler handler) {
  if (!lock_fd_) return std::unexpected(std::string("the single-instance lock was released"));
  if (listen_fd_) return std::unexpected(std::string("already listening"));
  auto addr = address_of(socket_path_);
  if (!addr) return std::unexpected(addr.error());
  // We hold the lock, so a socket file left here belongs to a launcher that
  // ended without cleaning up.
  struct stat st{};
  if (::lstat(socket_path_.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return std::unexpected(fmt::format("{} is not a socket", socket_path_.string()));
    ::unlink(socket_path_.c_str());
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(fmt::format("cannot create a socket: {}", std::strerror(errno)));
  // The runtime folder is the user's own (0700) and every peer's uid is
  // checked; the mode is narrowed as well.
  int rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&*addr), sizeof *addr);
  if (rc == 0) ::chmod(socket_path_.c_str(), 0600);
  if (rc != 0 || ::listen(fd.get(), 16) != 0) {
    int err = errno;
    fd.reset();
    return std::unexpected(fmt::format("cannot listen on {}: {}", socket_path_.string(), std::strerror(err)));
  }
  if (::lstat(socket_path_.c_str(), &st) == 0) {
    socket_dev_ = st.st_dev;
    socket_ino_ = st.st_ino;
  }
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
  accept_thread_ = std::thread([this] { accept_loop(); });
  return {};
}

void SingleInstance::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    UniqueFd c(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!c) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    // Only processes of our own user may hand anything over.
    if (::getsockopt(c.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) continue;
    set_timeouts(c.get(), 5);
    unsigned char head[4];
    std::optional<HandOver> message;
    if (read_all(c.get(), head, 4)) {
      std::uint32_t n = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<std::uint32_t>(head[3]) << 24);
      if (n > 0 && n <= max_message) {
        std::string body(n, '\0');
        if (read_all(c.get(), body.data(), n)) message = decode_hand_over(body);
      }
    }
    if (message) {
      if (handler_) handler_(std::move(*message));
      write_all(c.get(), &ack_byte, 1);
    }
  }
}

void SingleInstance::release() {
  if (accept_thread_.joinable()) {
    char b = 1;
    (void)!::write(wake_write_.get(), &b, 1);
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
  lock_fd_.reset();  // drops the OFD lock
}

}  // namespace platform
