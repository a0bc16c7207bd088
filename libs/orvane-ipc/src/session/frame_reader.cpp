/*
 * Cuts a byte stream into newline-ended frames through a buffer that keeps unread bytes between
 * calls. A frame stops growing at the cap, and over_cap tells the caller that it was cut there.
 */
#include "orvane-ipc/session/frame_reader.hpp"

#include <algorithm>
#include <cstring>

#include "orvane-ipc/session/frames.hpp"

namespace orvane_ipc::session {

FrameReader::FrameReader(ByteSource& source) : source_(source), buffer_(8192) {}

// A frame of exactly frame_cap bytes is allowed if its last byte is the newline.
bool FrameReader::over_cap(const std::string& frame) { return frame.size() == frame_cap && frame.back() != '\n'; }

FrameReader::Outcome FrameReader::next(std::string& frame, std::string& error) {
  frame.clear();
  while (frame.size() < frame_cap) {
    if (pos_ == len_) {
      if (ended_) break;
      auto n = source_.read(buffer_.data(), buffer_.size());
      if (!n) {
        error = std::move(n.error());
        return Outcome::Failed;
      }
      if (*n == 0) {
        ended_ = true;
        break;
      }
      pos_ = 0;
      len_ = *n;
    }
    const std::size_t take = std::min(len_ - pos_, frame_cap - frame.size());
    const char* start = buffer_.data() + pos_;
    if (const void* lf = std::memchr(start, '\n', take)) {
      const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
      frame.append(start, n);
      pos_ += n;
      return Outcome::Frame;
    }
    frame.append(start, take);
    pos_ += take;
  }
  // Bytes left at the end of input form a last frame without a newline; the next call gives End.
  return frame.empty() ? Outcome::End : Outcome::Frame;
}

}  // namespace orvane_ipc::session
