// links: orvane_app
// Feeds arbitrary bytes to the session channel's first-request reader as a
// newcomer would send them, cut into reads of a size the input's first byte
// picks, over a real socket pair. Whatever arrives, the reader keeps at most
// one frame's worth, and its verdict matches what it kept: a request line
// first, a first line that is none, a line over the cap, or more to come.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "ipc/first_request_wait.hpp"
#include "orvane-ipc/session/frames.hpp"
#include "platform/unique_fd.hpp"
#include "records/utf8.hpp"

namespace {

using orvane::ipc::FirstRequestWait;
using Outcome = FirstRequestWait::Outcome;
namespace session = orvane_ipc::session;

// The verdict agrees with the bytes the reader kept.
void check(Outcome outcome, const std::string& read) {
  if (read.size() > session::frame_cap) std::abort();
  const std::size_t lf = read.find('\n');
  switch (outcome) {
    case Outcome::Request:
    case Outcome::NotARequest: {
      if (lf == std::string::npos) std::abort();
      const std::string_view line = std::string_view(read).substr(0, lf + 1);
      if (records::trim_white_space(line).empty()) std::abort();  // blank lines before it are dropped
      const bool request = std::holds_alternative<session::Request>(session::parse_incoming(line));
      if (request != (outcome == Outcome::Request)) std::abort();
      break;
    }
    case Outcome::OverCap:
      if (lf != std::string::npos || read.size() != session::frame_cap) std::abort();
      break;
    case Outcome::More:
    case Outcome::Gone:
      if (lf != std::string::npos || read.size() >= session::frame_cap) std::abort();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + static_cast<std::size_t>(data[0]) * 17;
  const std::string_view sent(reinterpret_cast<const char*>(data) + 1, size - 1);
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  platform::UniqueFd ours(pair[0]), theirs(pair[1]);
  std::string read;
  Outcome outcome = Outcome::More;
  for (std::size_t at = 0; at < sent.size() && outcome == Outcome::More; at += chunk) {
    const std::string_view piece = sent.substr(at, chunk);
    if (::send(theirs.get(), piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size()))
      std::abort();
    outcome = FirstRequestWait::read_more(ours.get(), read);
    check(outcome, read);
  }
  if (outcome == Outcome::More) {
    (void)::shutdown(theirs.get(), SHUT_WR);
    outcome = FirstRequestWait::read_more(ours.get(), read);
    if (outcome == Outcome::More) std::abort();  // the end of the stream decides
    check(outcome, read);
  }
  return 0;
}
