#pragma once
// The byte streams of a channel: what the frame pump reads from and what a
// client's writer thread writes to. Either transport (pipes, a socket) is a
// pair of descriptors.

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace orvane_ipc::session {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes; 0 when the peer closed its end. The error is the
  // system's text.
  virtual std::expected<std::size_t, std::string> read(char* into, std::size_t size) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // All of `bytes`, or the system's text of the failure.
  virtual std::expected<void, std::string> write_all(std::string_view bytes) = 0;
};

// Reads and writes on a descriptor, retrying interrupted calls. The
// descriptor is closed with the stream. A source first gives the bytes
// already read from the descriptor, if any.
std::unique_ptr<ByteSource> fd_source(platform::UniqueFd fd, std::string already_read = {});
std::unique_ptr<ByteSink> fd_sink(platform::UniqueFd fd);

}  // namespace orvane_ipc::session
