// links: orvane_ipc
// Feeds arbitrary bytes to the local JSON-RPC channel's reader as a peer
// would send them: cut into frames under the 65536-byte cap, then each frame
// read into a request. Every frame must end as a request, an answer or
// nothing, never in a sanitizer report; an answer is always one JSON-RPC
// error line with a null id or the request's id.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orvane-ipc/session/frame_reader.hpp"
#include "orvane-ipc/session/frames.hpp"

namespace {

namespace session = orvane_ipc::session;

// The input in small reads, so frames cross buffer boundaries.
class Bytes final : public session::ByteSource {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::expected<std::size_t, std::string> read(char* into, std::size_t size) override {
    const std::size_t n = std::min({size, size_ - pos_, std::size_t{4099}});
    std::memcpy(into, data_ + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  session::FrameReader reader(bytes);
  std::string frame, error;
  while (reader.next(frame, error) == session::FrameReader::Outcome::Frame) {
    if (frame.size() > session::frame_cap) std::abort();
    if (session::FrameReader::over_cap(frame)) break;
    auto in = session::parse_incoming(frame);
    if (auto* reply = std::get_if<session::Reply>(&in)) {
      if (!reply->text.starts_with(R"({"jsonrpc":"2.0","id":)") || reply->text.find('\n') != std::string::npos)
        std::abort();
    } else if (auto* request = std::get_if<session::Request>(&in)) {
      (void)session::handle_hello(request->id, request->params);
    }
  }
  return 0;
}
