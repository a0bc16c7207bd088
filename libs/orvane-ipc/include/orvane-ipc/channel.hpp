#pragma once
// The private channel of a game the launcher starts: two pipes, one each
// way. The game learns its two descriptor numbers from one argument,
// "--orvane-launcher-ipc=R,W" (R the end it reads, W the end it writes), and
// inherits exactly those two through the spawn (SpawnOptions::inherit_fds);
// every end is close-on-exec, so no other child ever gets one.
//
//   auto channel = ChildChannel::create();            // refuse the start on failure
//   options.args.push_back(channel->argument());
//   options.inherit_fds = channel->child_fds();
//   spawn(options); channel->close_child_ends();
//   auto [writer, reader] = std::move(*channel).into_parent_ends();

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "platform/unique_fd.hpp"

namespace orvane_ipc::channel {

// One pipe as (read end, write end), both close-on-exec; the error is the
// system's text.
std::expected<std::pair<platform::UniqueFd, platform::UniqueFd>, std::string> create_pipe();

class ChildChannel {
 public:
  // Both pipes and the argument; nothing is left open on failure.
  static std::expected<ChildChannel, std::string> create();

  const std::string& argument() const { return argument_; }
  // The two child ends still held, read end first: what the child inherits.
  std::vector<int> child_fds() const;
  // Closes the launcher's copies of the child ends, once the game started.
  void close_child_ends();
  // (launcher write end, launcher read end); closes any child end still held.
  std::pair<platform::UniqueFd, platform::UniqueFd> into_parent_ends() &&;

 private:
  ChildChannel() = default;
  platform::UniqueFd child_read_;   // pipe 1, the game reads the launcher's frames
  platform::UniqueFd child_write_;  // pipe 2, the game writes its requests
  std::string argument_;
  platform::UniqueFd launcher_write_;  // pipe 1
  platform::UniqueFd launcher_read_;   // pipe 2
};

}  // namespace orvane_ipc::channel
