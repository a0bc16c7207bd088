#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/unique_fd.hpp"

namespace platform {

// One launcher per user: a lock file taken at start-up and held while the
// launcher runs, and a UNIX socket in the runtime folder that answers once
// the launcher is ready to take hand-overs.
struct SingleInstanceConfig {
  std::string app_id = "com.orvane.launcher";
  std::filesystem::path runtime_folder;  // empty: the session's runtime folder
};

// What a second start hands over.
struct HandOver {
  std::filesystem::path cwd;
  std::vector<std::string> args;
};

// A hand-over frame's body: the cwd, then each argument, each ended by a NUL
// byte. None when the body does not end in one.
std::optional<HandOver> decode_hand_over(std::string_view body);

enum class InstanceState {
  None,      // no launcher (a leftover socket, if any, is stale)
  Starting,  // the lock is held but the socket does not answer yet
  Ready,     // the socket answers
};

InstanceState probe_instance(const SingleInstanceConfig& config);

// Sends a hand-over to the running launcher and waits for its
// acknowledgement; nothing is sent when the listener runs as another user. While the launcher is starting it polls every `poll`
// for up to `wait_ready`. Usable by any process of this user (a second
// launcher, the launch-link stub).
std::expected<void, std::string> deliver_to_instance(
    const SingleInstanceConfig& config, const HandOver& message,
    std::chrono::milliseconds wait_ready = std::chrono::milliseconds(0),
    std::chrono::milliseconds poll = std::chrono::milliseconds(500));

class SingleInstance {
 public:
  using Handler = std::function<void(HandOver)>;

  enum class AcquireFailure { AlreadyRunning, Error };
  struct AcquireError {
    AcquireFailure kind;
    std::string detail;
  };

  // Takes the lock; AlreadyRunning when another launcher holds it.
  static std::expected<std::unique_ptr<SingleInstance>, AcquireError> acquire(const SingleInstanceConfig& config = {});

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Replaces a stale socket, listens, and calls `handler` on the accept
  // thread for every hand-over from a process of the same user. Connections
  // are read side by side, each frame within a deadline of its own.
  std::expected<void, std::string> listen(Handler handler);

  // Stops listening, removes the socket and drops the lock. Call before a
  // re-exec or a self-update restart; the destructor calls it too.
  void release();

  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  SingleInstance() = default;
  void accept_loop();

  std::filesystem::path socket_path_;
  UniqueFd lock_fd_;
  UniqueFd listen_fd_;
  UniqueFd wake_read_, wake_write_;
  dev_t socket_dev_ = 0;
  ino_t socket_ino_ = 0;
  Handler handler_;
  std::thread accept_thread_;
};

// The files of a configuration in its runtime folder: the identifier
// followed by `suffix`. The socket and the lock are two of them. Without a
// runtime folder of this user's own (the session's, or a private 0700
// folder under /tmp that nobody else made first) there are none: the error
// says so, and nothing falls back to a shared folder.
std::expected<std::filesystem::path, std::string> instance_file_path(const SingleInstanceConfig& config,
                                                                     std::string_view suffix);
std::expected<std::filesystem::path, std::string> instance_socket_path(const SingleInstanceConfig& config);
std::expected<std::filesystem::path, std::string> instance_lock_path(const SingleInstanceConfig& config);

// Whether some open file description holds a lock on the file, asked
// without taking one and without creating the file.
bool file_lock_held(const std::filesystem::path& file);

}  // namespace platform
