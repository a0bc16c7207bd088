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

// Raised once when the channels stop: a stream that watches it stops
// waiting for its peer, so its thread can end however the peer behaves.
class StopSignal {
 public:
  StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void raise();
  bool raised() const;
  // Readable from the moment it is raised.
  int fd() const { return fd_.get(); }

 private:
  platform::UniqueFd fd_;
};

// What a read or write ends with when the signal is raised first.
inline constexpr std::string_view stopping_text = "the launcher is stopping";

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes; 0 when the peer closed its end. The error is the
  // system's text.
  virtual std::expected<std::size_t, std::string> read(char* into, std::size_t size) = 0;
  // From now on a read waiting for the peer ends when `stop` is raised.
  virtual void stop_on(std::shared_ptr<const StopSignal> stop) { (void)stop; }
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // All of `bytes`, or the system's text of the failure.
  virtual std::expected<void, std::string> write_all(std::string_view bytes) = 0;
  // From now on a write waiting for the peer ends when `stop` is raised.
  virtual void stop_on(std::shared_ptr<const StopSignal> stop) { (void)stop; }
};

// Reads and writes on a descriptor, retrying interrupted calls, and both
// watch a stop signal once given one. The descriptor is closed with the
// stream. A source first gives the bytes already read from the descriptor,
// if any.
std::unique_ptr<ByteSource> fd_source(platform::UniqueFd fd, std::string already_read = {});
std::unique_ptr<ByteSink> fd_sink(platform::UniqueFd fd);

}  // namespace orvane_ipc::session
