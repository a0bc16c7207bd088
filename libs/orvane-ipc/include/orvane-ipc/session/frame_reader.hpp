#pragma once
// Cuts a byte stream into frames: up to and including the next line feed,
// at most frame_cap bytes, through an 8192-byte buffer. The cap holds while
// reading, so an endless line costs no more than the cap.

#include <cstddef>
#include <string>
#include <vector>

#include "orvane-ipc/session/stream.hpp"

namespace orvane_ipc::session {

class FrameReader {
 public:
  explicit FrameReader(ByteSource& source);

  enum class Outcome { Frame, End, Failed };

  // A frame ends in a line feed unless it is frame_cap bytes long (over the
  // cap) or the stream ended right after it. Failed leaves the error text.
  Outcome next(std::string& frame, std::string& error);

  // Over the cap: frame_cap bytes without a line feed at the end.
  static bool over_cap(const std::string& frame);

 private:
  ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
};

}  // namespace orvane_ipc::session
