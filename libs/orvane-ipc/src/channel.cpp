/*
 * Builds the two one-way pipes between launcher and game: one carries launcher to game, the other
 * the reverse. The child's ends must stay open until the game has been started with them.
 */
#include "orvane-ipc/channel.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane_ipc::channel {

std::expected<std::pair<platform::UniqueFd, platform::UniqueFd>, std::string> create_pipe() {
  int fds[2];
  // Close-on-exec keeps both ends out of an exec'd program unless that flag is cleared or the
  // descriptor duplicated.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return std::pair{platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])};
}

std::expected<ChildChannel, std::string> ChildChannel::create() {
  auto to_game = create_pipe();
  if (!to_game) return std::unexpected(to_game.error());
  auto from_game = create_pipe();  // the first pipe closes with `to_game` on failure
  if (!from_game) return std::unexpected(from_game.error());
  ChildChannel c;
  c.child_read_ = std::move(to_game->first);
  c.launcher_write_ = std::move(to_game->second);
  c.launcher_read_ = std::move(from_game->first);
  c.child_write_ = std::move(from_game->second);
  // Read end first, then write: descriptors 5 and 8 give "--orvane-launcher-ipc=5,8". The child
  // must hold them under these same numbers.
  c.argument_ =
      "--orvane-launcher-ipc=" + std::to_string(c.child_read_.get()) + "," + std::to_string(c.child_write_.get());
  return c;
}

std::vector<int> ChildChannel::child_fds() const {
  std::vector<int> out;
  if (child_read_) out.push_back(child_read_.get());
  if (child_write_) out.push_back(child_write_.get());
  return out;
}

// While the launcher holds a copy of the child's write end, its own read never sees end of file,
// even after the game exits.
void ChildChannel::close_child_ends() {
  child_read_.reset();
  child_write_.reset();
}

// The write end comes first here, the reverse of create_pipe's order.
std::pair<platform::UniqueFd, platform::UniqueFd> ChildChannel::into_parent_ends() && {
  close_child_ends();
  argument_.clear();
  return {std::move(launcher_write_), std::move(launcher_read_)};
}

}  // namespace orvane_ipc::channel
